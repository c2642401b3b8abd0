// Filters the catalog cards as the user types: a card stays when its whole
// text holds the query, letter case ignored.
(() => {
  const box = document.getElementById('search');
  const cards = Array.from(document.querySelectorAll('#cards article'));
  const empty = document.getElementById('empty');
  box.addEventListener('input', () => {
    const query = box.value.trim().toLowerCase();
    let shown = 0;
    for (const card of cards) {
      const match = card.textContent.toLowerCase().includes(query);
      card.hidden = !match;
      if (match) shown += 1;
    }
    empty.hidden = shown !== 0;
  });
})();
