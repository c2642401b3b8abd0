// The address suggestions pop-up (class VellAddressSuggestions): up to six
// addresses from bookmarks and history under the address box (or the
// blank-tab page's box) while the user types. It never takes the activation
// or the focus; the keys stay with the box and reach it through the key
// pre-translation. Choosing a row navigates like typing its address.
#pragma once

#include <windows.h>

#include <cstddef>

#include "shell/suggestion_rules.h"

namespace vell {

inline constexpr wchar_t kSuggestionsClassName[] = L"VellAddressSuggestions";
// The main window's timer of the pending query.
inline constexpr UINT_PTR kSuggestionQueryTimerId = 5;
inline constexpr UINT kSuggestionQueryDelayMs = 140;

class ShellWiring;

// Every text change of an address box that the user made: hides the pop-up
// and (re)starts the query timer for a focused box outside a private window.
void queueSuggestionQuery(HWND box);
// The query timer: collects the rows from the wiring's suggestion source and
// shows them under the box.
void refreshAddressSuggestions(ShellWiring& wiring);
// The pop-up keeps the wiring in its user data; a chosen row navigates through it.
bool showAddressSuggestions(ShellWiring& wiring, HWND owner);
void hideAddressSuggestions();
// Esc, Up, Down and Enter in the box that owns the pop-up; true when consumed.
bool handleSuggestionKey(HWND window, WPARAM key);
void acceptSuggestion(std::size_t row);

}  // namespace vell
