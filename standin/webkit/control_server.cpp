/*
 * Accepts text commands on a loopback TCP port and answers each with one line of JSON. A
 * connection's own thread reads a line, runCommand picks the handler by verb, and handlers that
 * touch pages pass their work to the browser thread through onBrowserThread. Log lines also flow
 * into a shared history, which the waiting and listing commands read. A script message crosses
 * threads twice: its handler runs on the browser thread while the connection thread sleeps until
 * completeScriptMessage delivers the answer. Notifications, held removals and the session size
 * have no lock and belong to the browser thread.
 */
#include "standin/webkit/control_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/json.h"
#include "standin/model/control_line.h"
#include "standin/model/document_json.h"
#include "standin/model/json_build.h"
#include "standin/model/text_codec.h"
#include "standin/webkit/cookie_file.h"
#include "standin/webkit/dispatcher.h"
#include "standin/webkit/downloads.h"
#include "standin/webkit/page.h"

namespace vell::standin {
namespace {

// A count of lines, not bytes. Once it is reached the oldest lines go, so a wait or events command
// with an old after= can no longer find them.
constexpr std::size_t kMaxHistory = 200000;
// Bounds only the hop to the browser thread. The timeout= options of wait and script-message are
// separate and run on the connection thread.
constexpr unsigned long kDispatchTimeoutMs = 10000;

// ---- Log history -------------------------------------------------------------

struct History {
  // Guards both lines and lastSequence. It is not recursive, so a thread that holds it must not
  // call lastSequence(), okReply() or errorReply().
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<LoggedLine> lines;
  // Sequence of the newest recorded line, or 0 before the first. Replies carry it as "seq", so a
  // client can hand it back as after= and match only later lines.
  std::uint64_t lastSequence = 0;
};

// The instance is never deleted, because detached connection threads and the log sink may still
// lock its mutex while static objects are destroyed at exit.
History& history() {
  static History* instance = new History();
  return *instance;
}

// Installed as the log sink by startControlServer. It stores a copy of the line and wakes every
// waiting command, since each of them looks for a different name or page.
void recordLine(const LoggedLine& line) {
  History& h = history();
  {
    std::lock_guard lock(h.mutex);
    h.lastSequence = line.sequence;
    h.lines.push_back(line);
    // One line in and at most one out keeps the size at or below the limit whenever the lock is
    // free.
    if (h.lines.size() > kMaxHistory) h.lines.pop_front();
  }
  // Notified after the lock is released, so a woken waiter does not run straight into a mutex that
  // is still held.
  h.changed.notify_all();
}

// Takes the history mutex itself. Both reply builders call it, which is why commandWait unlocks
// before it builds its answer.
std::uint64_t lastSequence() {
  History& h = history();
  std::lock_guard lock(h.mutex);
  return h.lastSequence;
}

// ---- Script messages and results -----------------------------------------------

struct ScriptReply {
  // Two flags give three states: not done means still waiting, done with replied means type and
  // value hold the answer, and done without replied means the listener went away unanswered.
  bool done = false;
  bool replied = false;
  std::string type;
  std::string value;
};

// One mutex guards all the fields. The condition variable is shared by all requests, so each
// waiter has to check the entry of its own id after a wake-up.
struct Replies {
  std::mutex mutex;
  std::condition_variable changed;
  // An entry is added by newScriptMessageRequest and erased by commandScriptMessage once it stops
  // waiting. An answer that comes after that finds no entry and is dropped.
  std::map<std::uint64_t, ScriptReply> pending;
  std::uint64_t lastRequest = 0;
  // Entries are only appended. A newer entry overrides an older one with the same needle because
  // scriptResultFor searches from the back.
  std::vector<std::pair<std::string, std::string>> scriptResults;  // needle, JSON value or "hold"
  std::vector<std::pair<std::string, std::string>> onceResults;    // not yet handed to a content process
};

// Never deleted, for the same reason as the history: detached threads may still be using it at
// exit.
Replies& replies() {
  static Replies* instance = new Replies();
  return *instance;
}

// ---- Replies to commands -------------------------------------------------------

using WriteFields = FunctionRef<void(json::Writer&)>;

// The callback adds members to an object that is still open, so it must write complete key and
// value pairs and leave nothing open. The sequence is read while the reply is built, after the
// command has done its work.
std::string okReply(WriteFields fields) {
  return buildJson([&](json::Writer& writer) {
    writer.beginObject();
    writer.key("ok");
    writer.boolean(true);
    writer.key("seq");
    writer.unsignedInteger(lastSequence());
    fields(writer);
    writer.endObject();
  });
}

std::string okReply() {
  return okReply([](json::Writer&) {});
}

// Failures carry "seq" as well, so a client can go on from a known point in the log after an
// error.
std::string errorReply(std::string_view error) {
  return buildJson([&](json::Writer& writer) {
    writer.beginObject();
    writer.key("ok");
    writer.boolean(false);
    writer.key("seq");
    writer.unsignedInteger(lastSequence());
    writer.key("error");
    writer.string(wellFormedUtf8(error));
    writer.endObject();
  });
}

// Runs `work` on the browser thread with the command line read again from
// its own copy (the task may outlive this call); `work` fills `reply`.
std::string onBrowserThread(const ControlLine& line,
                            std::function<void(const ControlLine& line, std::string& reply)> work) {
  // Shared with the task, because after a timeout this function returns while the task may still
  // run and write its reply. A local string would be gone by then.
  auto reply = std::make_shared<std::string>();
  const std::string text(line.text());
  // A false result means the task did not finish in time, not that it was withdrawn. A client must
  // not take the error as proof that nothing changed.
  if (!runOnDispatcher(
          [reply, work, text] {
            ControlLine copy;
            copy.parse(text);
            // The work has to fill the reply on every path it can return by; a reply left empty
            // would reach the client as a blank line.
            work(copy, *reply);
          },
          kDispatchTimeoutMs)) {
    return errorReply("the browser thread did not run the command in time (is its message loop running?)");
  }
  return *reply;
}

// The page named by word `index`, on the browser thread.
PageObject* pageArgument(const ControlLine& line, std::size_t index, std::string& reply) {
  // A word that is not a number gives the same error as an unknown id. A null return always comes
  // with the reply already filled, so callers can simply return.
  auto pageId = line.number(index);
  PageObject* page = pageId ? findPage(*pageId) : nullptr;
  if (page == nullptr || page->closed) reply = errorReply("no such page");
  return page;
}

// Texts that come from pages may hold broken UTF-8, which would make the whole JSON line
// unreadable, so they are repaired on the way out.
void writeText(json::Writer& writer, std::string_view key, std::string_view value) {
  writer.key(key);
  writer.string(wellFormedUtf8(value));
}

// page-reply <page> <name> <JSON value>: the page's client gets the message
// as if its bundle had posted it, with the decoded string as its body (a
// number: a WKUInt64; anything else: an empty dictionary).
std::string commandPageReply(const ControlLine& line) {
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    PageObject* page = pageArgument(line, 0, reply);
    if (page == nullptr) return;
    // The parsed value lives in this arena, so the arena must stay in scope until the message has
    // been delivered.
    Arena arena(4u << 20);
    auto body = json::parse(line.restFrom(2), arena);
    if (line.word(1).empty() || !body) {
      return void(reply = errorReply("page-reply <page> <name> <JSON value>"));
    }
    // The client runs inside the delivery and may drop the last other reference to the page. The
    // same guard stands before the other client callbacks in this code that are given a page.
    Ref<PageObject> keep = Ref<PageObject>::retain(page);
    bool delivered = false;
    if ((*body)->isString()) {
      delivered = deliverPageReply(*page, line.word(1), (*body)->string());
    } else if ((*body)->isNumber()) {
      // A number that parseDecimal cannot read as an unsigned integer is delivered as 0 instead of
      // failing the command.
      const std::uint64_t value = parseDecimal((*body)->numberText()).value_or(0);
      // adopt takes over the reference the object was created with, so it is released at the end
      // of the block unless the client kept one of its own.
      Ref<UInt64Object> number = Ref<UInt64Object>::adopt(makeObject<UInt64Object>(value, page->id));
      delivered = deliverPageReplyObject(*page, line.word(1), *number, 0);
    } else {
      Ref<DictionaryObject> object = Ref<DictionaryObject>::adopt(
          makeObject<DictionaryObject>(std::vector<std::pair<std::u16string, const Object*>>{}, page->id));
      delivered = deliverPageReplyObject(*page, line.word(1), *object, 0);
    }
    if (!delivered) {
      return void(reply = errorReply("the page has no injected-bundle client"));
    }
    reply = okReply();
  });
}

std::string commandPages(const ControlLine& line) {
  // The page pointers are collected and used within one task on the browser thread, so they stay
  // valid while the array is written.
  return onBrowserThread(line, [](const ControlLine&, std::string& reply) {
    std::vector<PageObject*> pages;
    // forEachPage takes a context pointer next to the function, so the lambda captures nothing and
    // gets the list through the void pointer. Closed pages that it still visits are listed too,
    // marked by "closed".
    forEachPage([](PageObject& page, void* list) { static_cast<std::vector<PageObject*>*>(list)->push_back(&page); },
                &pages);
    reply = okReply([&](json::Writer& writer) {
      writer.key("pages");
      writer.beginArray();
      for (PageObject* page : pages) {
        writer.beginObject();
        writer.key("page");
        writer.unsignedInteger(page->id);
        writer.key("closed");
        writer.boolean(page->closed);
        writer.key("pid");
        writer.unsignedInteger(page->processId());
        writeText(writer, "committedUrl", page->committedUrl);
        writeText(writer, "activeUrl", page->activeUrl);
        writeText(writer, "title", page->title);
        writeText(writer, "userAgent", page->userAgent());
        writer.key("loading");
        writer.boolean(page->loading);
        writer.endObject();
      }
      writer.endArray();
    });
  });
}

// Runs on the connection thread without a hop, so it still answers while the browser thread is
// busy. With page=3 the reply gains "forPage", which is 0 when no live object belongs to page 3;
// an unreadable page number is treated as if the option were absent.
std::string commandLive(const ControlLine& line) {
  const LiveCounts counts = liveCounts();
  std::optional<std::uint64_t> page;
  if (auto option = line.option("page")) page = parseDecimal(*option);
  return okReply([&](json::Writer& writer) {
    writer.key("total");
    writer.unsignedInteger(counts.total);
    if (page) {
      auto found = counts.byPage.find(*page);
      writer.key("forPage");
      writer.unsignedInteger(found == counts.byPage.end() ? 0 : found->second);
    }
    writer.key("byType");
    writer.beginObject();
    for (const auto& [type, count] : counts.byType) {
      writer.key(type);
      writer.unsignedInteger(count);
    }
    writer.endObject();
    writer.key("byPage");
    writer.beginObject();
    for (const auto& [pageId, count] : counts.byPage) {
      writer.key(std::to_string(pageId));
      writer.unsignedInteger(count);
    }
    writer.endObject();
  });
}

std::string commandDocument(const ControlLine& line) {
  // Everything is read in one task, so the addresses, the document and the history all describe
  // the same moment.
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    PageObject* page = pageArgument(line, 0, reply);
    if (page == nullptr) return;
    reply = okReply([&](json::Writer& writer) {
      writeText(writer, "committedUrl", page->committedUrl);
      writeText(writer, "title", page->title);
      writeText(writer, "mimeType", page->mimeType);
      writer.key("document");
      writeDocument(writer, page->document);
      writeText(writer, "source", page->source);
      writeText(writer, "lastHtmlString", page->lastHtmlString);
      writer.key("history");
      writer.beginArray();
      for (const HistoryEntry& entry : page->history.entries) writer.string(wellFormedUtf8(entry.url));
      writer.endArray();
      writer.key("historyIndex");
      writer.unsignedInteger(page->history.current);
    });
  });
}

std::string commandCrash(const ControlLine& line) {
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    PageObject* page = pageArgument(line, 0, reply);
    if (page == nullptr) return;
    const std::string_view word = line.word(1);
    TerminationCause cause = TerminationCause::Crash;
    // No word or "crash" keeps the Crash cause. A number also keeps it but sets the reason code:
    // "crash 3 7" ends the process of page 3 with cause Crash and terminationReason 7.
    std::optional<std::uint64_t> reason = parseDecimal(word);
    if (word == "memory") cause = TerminationCause::MemoryLimit;
    else if (word == "cpu") cause = TerminationCause::CpuLimit;
    else if (!word.empty() && word != "crash" && !reason) {
      return void(reply = errorReply("the reason is crash, memory, cpu or a number"));
    }
    // Read before the process is ended, so the reply names the process that was there, and a page
    // without one is refused before anything has changed.
    const DWORD pid = page->processId();
    if (pid == 0) return void(reply = errorReply("the page has no content process"));
    // Stored first so that it is already in place while terminateProcess runs.
    if (reason) page->terminationReason = static_cast<std::uint32_t>(*reason);
    page->terminateProcess(cause);
    reply = okReply([&](json::Writer& writer) {
      writer.key("pid");
      writer.unsignedInteger(pid);
    });
  });
}

std::string commandFailNext(const ControlLine& line) {
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    PageObject* page = pageArgument(line, 0, reply);
    if (page == nullptr) return;
    // Takes the rest of the line, so the description may contain spaces. A second fail-next before
    // the navigation replaces the first description.
    std::string description(line.restFrom(1));
    if (description.empty()) description = "The stand-in engine was told to fail this navigation.";
    page->failNextNavigation = description;
    reply = okReply();
  });
}

std::string commandClick(const ControlLine& line) {
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    PageObject* page = pageArgument(line, 0, reply);
    if (page == nullptr) return;
    auto index = line.number(1);
    if (!index || !clickLink(*page, static_cast<std::size_t>(*index))) return void(reply = errorReply("no such link"));
    reply = okReply();
  });
}

// "anchor <page> <fragment>": a click on an in-page link to that anchor.
std::string commandAnchor(const ControlLine& line) {
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    PageObject* page = pageArgument(line, 0, reply);
    if (page == nullptr) return;
    // The fragment is given bare: "section2" and not "#section2". An empty one passes this check
    // and is left to navigateToAnchor.
    const std::string_view fragment = line.word(1);
    if (fragment.find_first_of("# \t") != std::string_view::npos) return void(reply = errorReply("bad fragment"));
    if (!navigateToAnchor(*page, fragment)) return void(reply = errorReply("no committed page"));
    reply = okReply();
  });
}

std::string commandNavigate(const ControlLine& line) {
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    PageObject* page = pageArgument(line, 0, reply);
    if (page == nullptr) return;
    if (line.word(1).empty()) return void(reply = errorReply("an address is needed"));
    NavigationRequest request;
    request.url = std::string(line.word(1));
    request.type = kWKFrameNavigationTypeOther;
    // The option words may come in any order and may repeat. For example "post child" gives a POST
    // in a subframe with the type still Other. An unknown word rejects the command before navigate
    // is called, so no half-understood request is started.
    for (std::size_t index = 2; index < line.wordCount(); ++index) {
      const std::string_view word = line.word(index);
      if (word == "post") request.method = "POST";
      else if (word == "gesture") request.userGesture = true;
      else if (word == "link") request.type = kWKFrameNavigationTypeLinkClicked;
      else if (word == "child") request.mainFrame = false;
      else if (word == "download") request.shouldDownload = true;
      else return void(reply = errorReply("the words are post, gesture, link, child and download"));
    }
    page->navigate(std::move(request));
    reply = okReply();
  });
}

std::string commandPopup(const ControlLine& line) {
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    PageObject* page = pageArgument(line, 0, reply);
    if (page == nullptr) return;
    // Only the exact word "gesture" counts; any other third word is read as no user gesture,
    // without an error.
    const bool gesture = line.word(2) == "gesture";
    Ref<PageObject> keep = Ref<PageObject>::retain(page);
    LogEntry("event", "windowOpenRequested").page(page->id).text("url", line.word(1)).flag("userGesture", gesture).emit();
    // Without a callback the command still succeeds, but the reply has no "created" member. That
    // tells it apart from a client that was asked and declined, which gives "created": false.
    if (page->uiClient.createNewPage == nullptr) return void(reply = okReply());
    Ref<PageConfigurationObject> configuration =
        Ref<PageConfigurationObject>::adopt(makeObject<PageConfigurationObject>(page->id));
    // The new page is offered the opener's own context, data store, preferences and content
    // controller, so a browser that uses this configuration opens it in the same session.
    configuration->context = page->context;
    configuration->dataStore = page->dataStore;
    configuration->preferences = page->preferences;
    configuration->userContentController = page->userContentController;
    Ref<NavigationActionObject> action = Ref<NavigationActionObject>::adopt(makeObject<NavigationActionObject>(page->id));
    action->request = Ref<UrlRequestObject>::adopt(makeObject<UrlRequestObject>(std::string(line.word(1)), "GET", page->id));
    action->targetFrame = Ref<FrameInfoObject>::adopt(makeObject<FrameInfoObject>(page->id, true));
    action->navigationType = kWKFrameNavigationTypeOther;
    // The gesture flag goes both into the log and into the action, so a client's popup decision
    // can be compared with what was asked for.
    action->userGesture = gesture;
    Ref<WindowFeaturesObject> features = Ref<WindowFeaturesObject>::adopt(makeObject<WindowFeaturesObject>(page->id));
    LogEntry("callback", "createNewPage").page(page->id).text("url", line.word(1)).emit();
    WKPageRef created = page->uiClient.createNewPage(
        toRef<WKPageRef>(page), toRef<WKPageConfigurationRef>(configuration.get()),
        toRef<WKNavigationActionRef>(action.get()), toRef<WKWindowFeaturesRef>(features.get()),
        page->uiClient.base.clientInfo);
    // The returned page carries a reference that belongs to this side, so it is given back here;
    // the browser needs one of its own to keep the page. After this the pointer is only compared
    // with null, never followed.
    if (created != nullptr) {
      // Adopted by the engine; the stand-in opens no windows of its own.
      releaseObject(expectObject<PageObject>(created, "createNewPage result"));
    }
    reply = okReply([&](json::Writer& writer) {
      writer.key("created");
      writer.boolean(created != nullptr);
    });
  });
}

// The parts are views into the input, which must outlive them. Empty parts in the middle are kept
// but a trailing comma adds none: "1,,2" gives "1", "" and "2", "1," gives just "1", and an empty
// text gives no parts.
std::vector<std::string_view> splitCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parts;
}

// Words are split at blanks, so an empty one in the middle of a command cannot be written; "-"
// takes its place.
std::string optionalWord(std::string_view word) { return word == "-" ? std::string() : std::string(word); }

std::string commandContextMenu(const ControlLine& line) {
  // The words are the page, the link address, the link label, the tags, how often to repeat the
  // tags, and the tag to choose. The last two may be left out, which means one round and no
  // choice.
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    PageObject* page = pageArgument(line, 0, reply);
    if (page == nullptr) return;
    // A copy, so both callbacks below come from the same table even if the first one makes the
    // browser install another client.
    const WKPageContextMenuClientV2 client = page->contextMenuClient;
    if (client.getContextMenuFromProposedMenu == nullptr) return void(reply = errorReply("the page has no menu client"));
    std::vector<WKContextMenuItemTag> tags;
    // All tags are checked before any object is made, so a bad list leaves nothing behind.
    for (std::string_view part : splitCommas(line.word(3))) {
      auto tag = parseDecimal(part);
      if (!tag) return void(reply = errorReply("the tags are decimal numbers separated by commas"));
      tags.push_back(static_cast<WKContextMenuItemTag>(*tag));
    }
    const std::uint64_t repeat = line.number(4).value_or(1);
    const std::optional<std::uint64_t> choose = parseDecimal(line.word(5));
    Ref<PageObject> keep = Ref<PageObject>::retain(page);
    // Holds the references of the new items while the other vector carries only plain pointers to
    // them.
    std::vector<Ref<ContextMenuItemObject>> made;
    std::vector<const Object*> items;
    // The whole list is repeated, not each tag: tags "1,0,2" with repeat 2 give six items in the
    // order 1, separator, 2, 1, separator, 2.
    for (std::uint64_t round = 0; round < repeat; ++round) {
      for (WKContextMenuItemTag tag : tags) {
        // Tag 0 stands for a separator. That item is shared, so it is not created here and no
        // reference to it is kept.
        if (tag == 0) {
          items.push_back(sharedSeparatorItem());
          continue;
        }
        made.push_back(Ref<ContextMenuItemObject>::adopt(makeObject<ContextMenuItemObject>(
            tag, "Engine item " + std::to_string(tag), true, kWKContextMenuItemTypeAction, page->id)));
        items.push_back(made.back().get());
      }
    }
    Ref<ArrayObject> proposed = Ref<ArrayObject>::adopt(makeObject<ArrayObject>(items, page->id));
    // From here the array alone keeps the items alive. Clearing any earlier would leave it to be
    // built from dangling pointers.
    made.clear();
    Ref<HitTestResultObject> hit = Ref<HitTestResultObject>::adopt(makeObject<HitTestResultObject>(page->id));
    hit->absoluteLinkUrl = optionalWord(line.word(1));
    hit->linkLabel = optionalWord(line.word(2));
    LogEntry("callback", "getContextMenuFromProposedMenu").page(page->id).unsignedNumber("proposed", items.size()).emit();
    // Starts as null, so a callback that never writes its answer counts as showing no menu.
    WKArrayRef answered = nullptr;
    client.getContextMenuFromProposedMenu(toRef<WKPageRef>(page), toRef<WKArrayRef>(proposed.get()), &answered,
                                          toRef<WKHitTestResultRef>(hit.get()), nullptr, client.base.clientInfo);
    // The engine adopts the answer; null shows nothing.
    Ref<ArrayObject> shown =
        Ref<ArrayObject>::adopt(answered != nullptr ? expectObject<ArrayObject>(answered, "the answered menu") : nullptr);
    std::string shownTags;
    std::string shownTitles;
    Ref<ContextMenuItemObject> chosen;
    // An empty answer leaves the reference null, which gives a count of 0 and skips the loop.
    const std::size_t count = shown ? shown->items.size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
      const auto* item = expectObject<ContextMenuItemObject>(shown->items[i], "a shown menu item");
      shownTags += (i == 0 ? "" : ",") + std::to_string(item->tag);
      shownTitles += (i == 0 ? "" : "|") + item->title;
      // The first item with the wanted tag wins, even if the tag appears again. It is retained
      // because the menu that holds it is released before the selection callback.
      if (choose && item->tag == *choose && !chosen) {
        chosen = Ref<ContextMenuItemObject>::retain(const_cast<ContextMenuItemObject*>(item));
      }
    }
    // Compares identity, not contents: a new array with the very same items still gives false. It
    // must be worked out before the answer is released below.
    const bool same = shown && shown.get() == proposed.get();
    LogEntry("event", "contextMenuShown")
        .page(page->id)
        .unsignedNumber("count", count)
        .text("tags", shownTags)
        .text("titles", shownTitles)
        .flag("sameArray", same)
        .emit();
    // Drops the answered menu before the selection is reported, so the chosen item must live on
    // through its own reference.
    shown = Ref<ArrayObject>();
    // Items the browser made are reported back by the custom-item callback.
    if (chosen && chosen->tag >= 10000 && client.customContextMenuItemSelected != nullptr && !page->closed) {
      LogEntry("callback", "customContextMenuItemSelected").page(page->id).unsignedNumber("tag", chosen->tag).emit();
      client.customContextMenuItemSelected(toRef<WKPageRef>(page), toRef<WKContextMenuItemRef>(chosen.get()),
                                           client.base.clientInfo);
    }
    reply = okReply([&](json::Writer& writer) {
      writer.key("count");
      writer.unsignedInteger(count);
      writer.key("tags");
      writer.string(shownTags);
      writer.key("titles");
      writer.string(wellFormedUtf8(shownTitles));
      writer.key("sameArray");
      writer.boolean(same);
    });
  });
}

std::string commandPermission(const ControlLine& line) {
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    PageObject* page = pageArgument(line, 0, reply);
    if (page == nullptr) return;
    auto decide = page->uiClient.decidePolicyForNotificationPermissionRequest;
    if (decide == nullptr) return void(reply = errorReply("the page does not decide notification permissions"));
    Ref<PageObject> keep = Ref<PageObject>::retain(page);
    Ref<SecurityOriginObject> origin =
        Ref<SecurityOriginObject>::adopt(makeObject<SecurityOriginObject>(std::string(line.word(1)), page->id));
    Ref<NotificationPermissionRequestObject> request =
        Ref<NotificationPermissionRequestObject>::adopt(makeObject<NotificationPermissionRequestObject>(page->id));
    LogEntry("callback", "decidePolicyForNotificationPermissionRequest").page(page->id).text("origin", line.word(1)).emit();
    decide(toRef<WKPageRef>(page), toRef<WKSecurityOriginRef>(origin.get()),
           toRef<WKNotificationPermissionRequestRef>(request.get()), page->uiClient.base.clientInfo);
    // Reports the state at the moment the callback returned. A client that keeps the request and
    // answers later shows up here as "decided": false.
    reply = okReply([&](json::Writer& writer) {
      writer.key("decided");
      writer.boolean(request->decided);
      writer.key("allowed");
      writer.boolean(request->allowed);
    });
  });
}

// Notifications the pages showed, by id (browser thread).
std::map<std::uint64_t, Ref<NotificationObject>> gNotifications;
// Incremented before use, so the first id is 1. Id 0 is never given out, which lets notify-cancel
// use it for a word it cannot read.
std::uint64_t gLastNotificationId = 0;

// A missing member and one of another type both give an empty view. The view points into the
// parsed text, so callers copy it before the arena goes away.
std::string_view stringMember(const json::Value& object, std::string_view name) {
  const json::Value* value = object.find(name);
  return value != nullptr && value->isString() ? value->string() : std::string_view();
}

// notify <page> <0|1> <origin> <JSON object>: the page shows a notification
// (persistent with 1) of that origin, its "title" and "body" from the object.
std::string commandNotify(const ControlLine& line) {
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    PageObject* page = pageArgument(line, 0, reply);
    if (page == nullptr) return;
    // The manager is reached through the page's context, so a page without a context ends in the
    // same error as one without a provider.
    NotificationManagerObject* manager = page->context ? page->context->notificationManager : nullptr;
    if (manager == nullptr || manager->provider.show == nullptr) {
      return void(reply = errorReply("the context has no notification provider"));
    }
    Arena arena(1u << 20);
    auto texts = json::parse(line.restFrom(3), arena);
    if (line.word(2).empty() || !texts || !(*texts)->isObject()) {
      return void(reply = errorReply("notify <page> <0|1> <origin> <JSON object>"));
    }
    Ref<PageObject> keep = Ref<PageObject>::retain(page);
    Ref<NotificationObject> notification = Ref<NotificationObject>::adopt(makeObject<NotificationObject>(page->id));
    notification->notificationId = ++gLastNotificationId;
    // Anything other than "1" means not persistent; the word is not checked further.
    notification->persistent = line.word(1) == "1";
    notification->title = std::string(stringMember(**texts, "title"));
    notification->body = std::string(stringMember(**texts, "body"));
    notification->origin =
        Ref<SecurityOriginObject>::adopt(makeObject<SecurityOriginObject>(std::string(line.word(2)), page->id));
    // Stored before the provider is called, so the notification can already be found by its id
    // during the callback. The map's reference keeps it alive until it is cancelled or its page's
    // notifications are destroyed.
    gNotifications[notification->notificationId] = notification;
    LogEntry("callback", "notificationShow").page(page->id).unsignedNumber("id", notification->notificationId).emit();
    manager->provider.show(toRef<WKPageRef>(page), toRef<WKNotificationRef>(notification.get()),
                           manager->provider.base.clientInfo);
    const std::uint64_t id = notification->notificationId;
    reply = okReply([&](json::Writer& writer) {
      writer.key("id");
      writer.unsignedInteger(id);
    });
  });
}

}  // namespace

// Must run on the browser thread, which owns the map. Notifications are matched by the page id
// they were tagged with when made; those of other pages stay.
void destroyPageNotifications(PageObject& page) {
  NotificationManagerObject* manager = page.context ? page.context->notificationManager : nullptr;
  for (auto it = gNotifications.begin(); it != gNotifications.end();) {
    if (it->second->pageTag() != page.id) {
      ++it;
      continue;
    }
    // Erasing the entry drops the map's reference, so this one keeps the object alive for the log
    // line and the callback.
    Ref<NotificationObject> notification = it->second;
    it = gNotifications.erase(it);
    LogEntry("callback", "notificationDidDestroy").page(page.id).unsignedNumber("id", notification->notificationId).emit();
    // The notification is removed and logged even when there is no provider to tell.
    if (manager != nullptr && manager->provider.didDestroyNotification != nullptr) {
      manager->provider.didDestroyNotification(toRef<WKNotificationRef>(notification.get()),
                                               manager->provider.base.clientInfo);
    }
  }
}

namespace {

// notify-cancel <page> <id>: the page closes its notification (provider cancel).
std::string commandNotifyCancel(const ControlLine& line) {
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    PageObject* page = pageArgument(line, 0, reply);
    if (page == nullptr) return;
    NotificationManagerObject* manager = page->context ? page->context->notificationManager : nullptr;
    // An unreadable id becomes 0, which no notification has, so it ends in the same error as an
    // unknown one.
    auto found = gNotifications.find(parseDecimal(line.word(1)).value_or(0));
    if (manager == nullptr || manager->provider.cancel == nullptr || found == gNotifications.end()) {
      return void(reply = errorReply("notify-cancel <page> <id>"));
    }
    // Taken before the erase, which would otherwise free the object that the provider is about to
    // receive.
    Ref<NotificationObject> notification = found->second;
    gNotifications.erase(found);
    LogEntry("callback", "notificationCancel").page(page->id).unsignedNumber("id", notification->notificationId).emit();
    manager->provider.cancel(toRef<WKNotificationRef>(notification.get()), manager->provider.base.clientInfo);
    reply = okReply();
  });
}

// Empty until "session-size all" sets it. Later commands can replace the number but not clear it.
std::optional<std::size_t> gSessionStateSizeOfAll;  // browser thread

// media, session-size and pid: a number the page reports from now on.
std::string commandPageNumber(const ControlLine& line) {
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    // Handled before the page lookup, which would reject the word "all" as a page id.
    if (line.verb() == "session-size" && line.word(0) == "all") {
      const std::optional<std::uint64_t> value = line.number(1);
      if (!value) return void(reply = errorReply("a number is needed"));
      gSessionStateSizeOfAll = static_cast<std::size_t>(*value);
      return void(reply = okReply());
    }
    PageObject* page = pageArgument(line, 0, reply);
    if (page == nullptr) return;
    // "pid 3 own" removes the override set by an earlier "pid 3 1234". It has to come before the
    // number check, since "own" is not a number.
    if (line.verb() == "pid" && line.word(1) == "own") {
      page->reportedProcessId.reset();
      return void(reply = okReply());
    }
    const std::optional<std::uint64_t> value = line.number(1);
    if (!value) return void(reply = errorReply("a number is needed"));
    // runCommand sends just three verbs here, so the last branch means pid. A new verb routed to
    // this handler would need a branch of its own.
    if (line.verb() == "media") page->mediaState = static_cast<WKMediaState>(*value);
    else if (line.verb() == "session-size") page->sessionStateSize = static_cast<std::size_t>(*value);
    else page->reportedProcessId = static_cast<DWORD>(*value);
    reply = okReply();
  });
}

// Atomic because the command writes it on a connection thread while other threads may read it. The
// value -1 stands for never.
std::atomic<long> gInspectorDelayMs{0};
bool gHoldRemovals = false;                      // browser thread
// Filled by completeDataRemoval in order of arrival, so the oldest is at the front.
std::vector<std::function<void()>> gHeldRemovals;  // browser thread

std::string commandRemovals(const ControlLine& line) {
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    const std::string_view word = line.word(0);
    if (word == "hold") {
      gHoldRemovals = true;
      return void(reply = okReply());
    }
    if (word != "release") return void(reply = errorReply("hold or release [count]"));
    // With a count only the oldest held ones complete, and later ones are still held.
    std::size_t count = gHeldRemovals.size();
    // With five held, "removals release 2" lets two go and keeps holding, "removals release 9" is
    // cut to five and also keeps holding, while a plain "removals release" lets all five go and
    // ends the hold.
    if (!line.word(1).empty()) {
      const std::optional<std::uint64_t> wanted = line.number(1);
      if (!wanted) return void(reply = errorReply("a count is needed"));
      count = std::min<std::size_t>(count, static_cast<std::size_t>(*wanted));
    } else {
      gHoldRemovals = false;
    }
    // The wanted completions are moved out and their emptied slots erased before anything is
    // posted, so the held list is consistent again by the time one of them runs.
    std::vector<std::function<void()>> held(std::make_move_iterator(gHeldRemovals.begin()),
                                            std::make_move_iterator(gHeldRemovals.begin() + count));
    gHeldRemovals.erase(gHeldRemovals.begin(), gHeldRemovals.begin() + count);
    for (auto& completion : held) postTask(std::move(completion));
    reply = okReply([&](json::Writer& writer) {
      writer.key("released");
      // The functions have been moved from, but the vector still has its elements, so its size is
      // the number released.
      writer.unsignedInteger(held.size());
    });
  });
}

// Needs no page, so it is answered on the connection thread. The upper bound also keeps the value
// within a 32-bit long.
std::string commandInspectorDelay(const ControlLine& line) {
  if (line.word(0) == "never") {
    gInspectorDelayMs = -1;
    return okReply();
  }
  const std::optional<std::uint64_t> delay = line.number(0);
  if (!delay || *delay > 600000) return errorReply("milliseconds up to 600000, or never");
  gInspectorDelayMs = static_cast<long>(*delay);
  return okReply();
}

std::string commandMediaPlay(const ControlLine& line) {
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    PageObject* page = pageArgument(line, 0, reply);
    if (page == nullptr) return;
    // The verb is the argument: media-play starts and media-stop, the other verb routed here,
    // stops.
    if (!setPageMediaPlaying(*page, line.verb() == "media-play")) return void(reply = errorReply("no content process"));
    reply = okReply();
  });
}

std::string commandDownloadCancelOrder(const ControlLine& line) {
  const std::string_view order = line.word(0);
  // Checked before the hop, so a wrong word gets its error without waiting for the browser thread.
  if (order != "callback-first" && order != "cancel-first") return errorReply("callback-first or cancel-first");
  return onBrowserThread(line, [](const ControlLine& line, std::string& reply) {
    setCancelCallbackFirst(line.word(0) == "callback-first");
    reply = okReply();
  });
}

std::string commandDownloadCrash(const ControlLine& line) {
  return onBrowserThread(line, [](const ControlLine&, std::string& reply) {
    const std::size_t crashed = crashDownloads();
    reply = okReply([&](json::Writer& writer) {
      writer.key("crashed");
      writer.unsignedInteger(crashed);
    });
  });
}

std::string commandScriptMessage(const ControlLine& line) {
  // Made before the handler runs, so an answer given inside the callback already finds its entry.
  const std::uint64_t requestId = newScriptMessageRequest();
  std::string started = onBrowserThread(line, [requestId](const ControlLine& line, std::string& reply) {
    PageObject* page = pageArgument(line, 0, reply);
    if (page == nullptr) return;
    const std::string handlerName(line.word(1));
    const ScriptMessageHandler* handler = nullptr;
    if (page->userContentController) {
      for (const ScriptMessageHandler& candidate : page->userContentController->handlers) {
        // The loop does not stop at a match, so with two handlers of one name the later one is
        // called.
        if (candidate.name == handlerName) handler = &candidate;
      }
    }
    if (handler == nullptr) return void(reply = errorReply("the page has no script message handler of that name"));
    const ScriptMessageHandler call = *handler;  // the callback may change the list
    Ref<PageObject> keep = Ref<PageObject>::retain(page);
    Ref<ScriptMessageObject> message = Ref<ScriptMessageObject>::adopt(makeObject<ScriptMessageObject>(page->id));
    // script-message-from <page> <handler> <main|child> <string|number|object> <body>
    const bool extended = line.verb() == "script-message-from";
    // In "script-message 3 h hello world" the body starts at word 2 and is "hello world". In
    // "script-message-from 3 h child number 42" words 2 and 3 give the frame and the kind, and the
    // body starts at word 4.
    const std::size_t bodyWord = extended ? 4 : 2;
    const std::string_view kind = extended ? line.word(3) : std::string_view("string");
    // An unreadable number becomes 0. The kind "object" sends an empty array and uses the body
    // text only for the log, and any kind other than these two is sent as a string.
    if (kind == "number") {
      message->body = Ref<Object>::adopt(makeObject<UInt64Object>(parseDecimal(line.restFrom(bodyWord)).value_or(0), page->id));
    } else if (kind == "object") {
      message->body = Ref<Object>::adopt(makeObject<ArrayObject>(std::vector<const Object*>{}, page->id));
    } else {
      message->body = Ref<Object>::adopt(makeString(line.restFrom(bodyWord), page->id));
    }
    const bool mainFrame = !extended || line.word(2) != "child";
    message->frameInfo = Ref<FrameInfoObject>::adopt(makeObject<FrameInfoObject>(page->id, mainFrame));
    // The request id ties the listener to the pending entry. This reference ends with the task, so
    // a handler that wants to answer later has to keep its own.
    Ref<CompletionListenerObject> listener =
        Ref<CompletionListenerObject>::adopt(makeObject<CompletionListenerObject>(page->id, requestId));
    LogEntry("callback", "scriptMessageHandler")
        .page(page->id)
        .text("handler", handlerName)
        .text("body", line.restFrom(bodyWord))
        .unsignedNumber("request", requestId)
        .emit();
    call.callback(toRef<WKScriptMessageRef>(message.get()), toRef<WKCompletionListenerRef>(listener.get()),
                  call.context);
    reply = okReply();
  });
  // Tells success from failure by the text that okReply writes, so it depends on the JSON writer
  // putting no space after the colon. On failure nobody will wait, and the entry is removed here.
  if (started.find("\"ok\":true") == std::string::npos) {
    Replies& r = replies();
    std::lock_guard lock(r.mutex);
    r.pending.erase(requestId);
    return started;
  }
  // A missing or unreadable option gives 10000. The time starts after the handler has returned, so
  // it comes on top of the time spent on the hop.
  const unsigned long timeout =
      static_cast<unsigned long>(parseDecimal(line.option("timeout").value_or("10000")).value_or(10000));
  Replies& r = replies();
  std::unique_lock lock(r.mutex);
  // The condition is tested before sleeping, so an answer that arrived during the callback returns
  // at once. Waiting here and not in the task leaves the browser thread free to produce the
  // answer.
  const bool done = r.changed.wait_for(lock, std::chrono::milliseconds(timeout), [&] { return r.pending[requestId].done; });
  // Copied before the erase, because the entry is gone when the reply is written.
  const ScriptReply result = r.pending[requestId];
  r.pending.erase(requestId);
  lock.unlock();
  if (!done) return errorReply("no reply in time");
  if (!result.replied) return errorReply("the completion listener was released without a reply");
  return okReply([&](json::Writer& writer) {
    writeText(writer, "replyType", result.type);
    writeText(writer, "reply", result.value);
  });
}

// A value is a JSON text, or "hold": the script's function never replies.
std::string commandScriptResult(const ControlLine& line, bool once) {
  // The needle is a single word and cannot contain blanks, while the value is the rest of the
  // line.
  const std::string needle(line.word(0));
  const std::string value(line.restFrom(1));
  Arena arena;
  // The bare word hold is the special case; with JSON quotes it is an ordinary string value.
  // Parsing serves only as a check, and the text is stored as it was given.
  if (needle.empty() || (value != "hold" && !json::parse(value, arena))) {
    return errorReply(once ? "script-result-once <needle> <JSON value|hold>" : "script-result <needle> <JSON value|hold>");
  }
  Replies& r = replies();
  // Still held while okReply takes the history mutex. Code that holds the history mutex must
  // therefore never take this one, or two threads could block each other.
  std::lock_guard lock(r.mutex);
  (once ? r.onceResults : r.scriptResults).emplace_back(needle, value);
  return okReply();
}

// Leaves out the line's full JSON to keep long lists short; the wait command returns the full
// line.
void writeLineSummary(json::Writer& writer, const LoggedLine& line) {
  writer.beginObject();
  writer.key("seq");
  writer.unsignedInteger(line.sequence);
  writeText(writer, "kind", line.kind);
  writeText(writer, "name", line.name);
  writer.key("page");
  writer.unsignedInteger(line.page);
  writer.endObject();
}

std::string commandWait(const ControlLine& line) {
  const std::string name(line.word(0));
  if (name.empty()) return errorReply("wait <name> [page=<id>] [after=<seq>] [timeout=<ms>]");
  // After a reply with "seq": 41, after=41 accepts lines from 42 on. With no option or an
  // unreadable one it is 0, so lines from the past can match at once.
  const std::uint64_t after = parseDecimal(line.option("after").value_or("0")).value_or(0);
  const std::uint64_t page = parseDecimal(line.option("page").value_or("0")).value_or(0);  // 0: any page
  const unsigned long timeout =
      static_cast<unsigned long>(parseDecimal(line.option("timeout").value_or("10000")).value_or(10000));
  History& h = history();
  std::unique_lock lock(h.mutex);
  std::optional<LoggedLine> found;
  // Each wake-up searches again from the oldest line, so the earliest match wins. The match is
  // copied because the history may drop the line once the lock is released.
  h.changed.wait_for(lock, std::chrono::milliseconds(timeout), [&] {
    for (const LoggedLine& candidate : h.lines) {
      if (candidate.sequence > after && candidate.name == name && (page == 0 || candidate.page == page)) {
        found = candidate;
        return true;
      }
    }
    return false;
  });
  // Both replies below lock this same mutex to read the sequence, so keeping it would block this
  // thread for good.
  lock.unlock();
  if (!found) return errorReply("timed out");
  return okReply([&](json::Writer& writer) {
    writer.key("line");
    Arena arena(1u << 24);
    // The stored text is parsed again so that it appears as a nested object and not as a quoted
    // string; text that does not parse becomes null.
    auto parsed = json::parse(found->json, arena);
    if (parsed) writer.value(**parsed); else writer.null();
  });
}

std::string commandEvents(const ControlLine& line) {
  const std::uint64_t after = parseDecimal(line.option("after").value_or("0")).value_or(0);
  const std::uint64_t page = parseDecimal(line.option("page").value_or("0")).value_or(0);  // 0: any page
  std::vector<LoggedLine> lines;
  {
    History& h = history();
    std::lock_guard lock(h.mutex);
    for (const LoggedLine& candidate : h.lines) {
      if (candidate.sequence > after && (page == 0 || candidate.page == page)) lines.push_back(candidate);
    }
  }
  return okReply([&](json::Writer& writer) {
    writer.key("events");
    writer.beginArray();
    for (const LoggedLine& entry : lines) writeLineSummary(writer, entry);
    writer.endArray();
  });
}

std::string runCommand(std::string_view text) {
  ControlLine line;
  if (!line.parse(text)) return errorReply("unreadable command line");
  // Logged before the command runs, so it precedes the command's own effects in the history.
  LogEntry("event", "controlCommand").text("line", text).emit();
  const std::string_view verb = line.verb();
  if (verb == "ping") {
    return okReply([](json::Writer& writer) {
      writer.key("pid");
      writer.unsignedInteger(GetCurrentProcessId());
    });
  }
  // The bare reply already carries the newest sequence, which gives a client its starting point
  // for after=.
  if (verb == "seq") return okReply();
  if (verb == "pages") return commandPages(line);
  if (verb == "live") return commandLive(line);
  if (verb == "document") return commandDocument(line);
  if (verb == "crash") return commandCrash(line);
  if (verb == "fail-next") return commandFailNext(line);
  if (verb == "click") return commandClick(line);
  if (verb == "navigate") return commandNavigate(line);
  if (verb == "anchor") return commandAnchor(line);
  if (verb == "popup") return commandPopup(line);
  if (verb == "context-menu") return commandContextMenu(line);
  if (verb == "permission") return commandPermission(line);
  if (verb == "media" || verb == "session-size" || verb == "pid") return commandPageNumber(line);
  if (verb == "removals") return commandRemovals(line);
  if (verb == "inspector-delay") return commandInspectorDelay(line);
  if (verb == "script-message" || verb == "script-message-from") return commandScriptMessage(line);
  if (verb == "page-reply") return commandPageReply(line);
  if (verb == "notify") return commandNotify(line);
  if (verb == "media-play" || verb == "media-stop") return commandMediaPlay(line);
  if (verb == "download-cancel-order") return commandDownloadCancelOrder(line);
  if (verb == "download-crash") return commandDownloadCrash(line);
  if (verb == "notify-cancel") return commandNotifyCancel(line);
  if (verb == "script-result") return commandScriptResult(line, false);
  if (verb == "script-result-once") return commandScriptResult(line, true);
  if (verb == "hold-cookie-deletion" || verb == "release-cookie-deletion") {
    // Called straight from the connection thread; true starts holding and false releases.
    holdSiteCookieDeletions(verb == "hold-cookie-deletion");
    return okReply();
  }
  if (verb == "wait") return commandWait(line);
  if (verb == "events") return commandEvents(line);
  return errorReply("unknown command");
}

// ---- The port -------------------------------------------------------------------

void serveConnection(SOCKET connection) {
  // Kept between reads because TCP does not preserve line borders: "pa" followed by "ges" with a
  // newline and "seq" with a newline gives the commands "pages" and "seq".
  std::string buffer;
  char chunk[4096];
  for (;;) {
    const int received = recv(connection, chunk, sizeof(chunk), 0);
    // Zero means the peer closed its side and a negative value is an error. An unfinished last
    // line is then discarded.
    if (received <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(received));
    std::size_t newline;
    // Commands of one connection run strictly in turn, so a long wait delays those sent after it.
    // A client that needs to act meanwhile has to open a second connection.
    while ((newline = buffer.find('\n')) != std::string::npos) {
      const std::string command = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      const std::string reply = runCommand(command) + "\n";
      if (send(connection, reply.data(), static_cast<int>(reply.size()), 0) != static_cast<int>(reply.size())) {
        closesocket(connection);
        return;
      }
    }
    // The complete lines are already gone, so what remains is one unfinished line. If it is too
    // long the connection ends without a reply, which bounds the memory a client can use.
    if (buffer.size() > kMaxControlLine) break;
  }
  closesocket(connection);
}

std::optional<std::uint16_t> configuredPort() {
  wchar_t text[32];
  const DWORD length = GetEnvironmentVariableW(L"VELL_STANDIN_CONTROL_PORT", text, 32);
  // The call returns 0 for an unset variable, and the needed size when the buffer is too small, so
  // 32 or more means the text was not stored.
  if (length == 0 || length >= 32) return std::nullopt;
  std::string digits;
  // A plain cast would cut a wide character down to its low byte, so U+0131 would turn into the
  // digit "1". Replacing it with "?" makes the number invalid instead.
  for (DWORD i = 0; i < length; ++i) digits += static_cast<char>(text[i] < 128 ? text[i] : '?');
  auto port = parseDecimal(digits);
  // Checked before the cast, which would turn 65536 into 0. Port 0 itself is allowed and lets the
  // system choose a free port.
  if (!port || *port > 65535) {
    LogEntry("event", "controlPortInvalid").text("value", digits).emit();
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(*port);
}

}  // namespace

void startControlServer() {
  static bool started = false;
  if (started) return;
  // Set before anything can fail, so a failed start is not tried again. The flag has no lock, so
  // calls must not overlap.
  started = true;
  const std::optional<std::uint16_t> port = configuredPort();
  if (!port) return;
  setLogSink(recordLine);  // the history serves only the port's waits
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return;
  BOOL exclusive = TRUE;
  // Has to be set before bind. It keeps another socket from sharing the port and taking some of
  // the connections.
  setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof(exclusive));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Binds to the loopback address only, so the port cannot be reached from other machines.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(*port);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 16) != 0) {
    LogEntry("event", "controlPortUnavailable").number("port", *port).number("error", WSAGetLastError()).emit();
    closesocket(listener);
    return;
  }
  // Reads the address back because a configured port of 0 is replaced by the one the system chose;
  // the log line is how a client learns that number.
  int length = sizeof(address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  LogEntry("event", "controlListening").number("port", ntohs(address.sin_port)).emit();
  // Nothing joins these threads, so they are detached. Each connection gets its own, which lets
  // one client sit in a wait while others go on working.
  std::thread([listener] {
    for (;;) {
      SOCKET connection = accept(listener, nullptr, nullptr);
      if (connection == INVALID_SOCKET) return;
      std::thread(serveConnection, connection).detach();
    }
  }).detach();
}

std::uint64_t newScriptMessageRequest() {
  Replies& r = replies();
  std::lock_guard lock(r.mutex);
  // The id and its empty entry are made under one lock, so no one can know an id that has no entry
  // yet. Ids start at 1.
  const std::uint64_t id = ++r.lastRequest;
  r.pending[id] = ScriptReply{};
  return id;
}

void completeScriptMessage(std::uint64_t requestId, bool replied, std::string resultType, std::string result) {
  // Logged before the lock is taken, and also for answers that are then dropped, so the history
  // shows late and repeated ones too.
  LogEntry("event", replied ? "scriptMessageReplied" : "scriptMessageUnanswered")
      .unsignedNumber("request", requestId)
      .text("replyType", resultType)
      .text("reply", result)
      .emit();
  Replies& r = replies();
  {
    std::lock_guard lock(r.mutex);
    auto found = r.pending.find(requestId);
    // The first answer counts. A second one, or one that comes after the command gave up, changes
    // nothing.
    if (found == r.pending.end() || found->second.done) return;
    found->second = ScriptReply{true, replied, std::move(resultType), std::move(result)};
  }
  // All waiters share one condition variable, so waking just one could pick a thread that waits
  // for another request.
  r.changed.notify_all();
}

std::optional<std::string> scriptResultFor(std::string_view script) {
  Replies& r = replies();
  std::lock_guard lock(r.mutex);
  // Searched from the newest entry back: after results A and then B for the needle "title", a
  // script containing "title" gets B. Results meant for one use are not looked at here.
  for (auto it = r.scriptResults.rbegin(); it != r.scriptResults.rend(); ++it) {
    if (script.find(it->first) != std::string_view::npos) return it->second;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> scriptResults() {
  Replies& r = replies();
  std::lock_guard lock(r.mutex);
  // Returns a copy in the order they were added, so a reader that wants the same precedence as
  // scriptResultFor has to search from the end.
  return {r.scriptResults.begin(), r.scriptResults.end()};
}

long inspectorDelayMs() { return gInspectorDelayMs.load(); }

// Read without a lock, so it must be called on the browser thread.
std::optional<std::size_t> sessionStateSizeOfAll() { return gSessionStateSizeOfAll; }

// Must be called on the browser thread, which owns the held list. Even when nothing is held the
// completion is posted and not called here, so the caller never finds it running inside its own
// call.
void completeDataRemoval(std::function<void()> completion) {
  if (gHoldRemovals) {
    gHeldRemovals.push_back(std::move(completion));
    return;
  }
  postTask(std::move(completion));
}

std::vector<std::pair<std::string, std::string>> takeOnceScriptResults() {
  Replies& r = replies();
  std::lock_guard lock(r.mutex);
  std::vector<std::pair<std::string, std::string>> taken;
  // The swap empties the shared list under the lock, so each result is handed out once even if two
  // callers come together.
  taken.swap(r.onceResults);
  return taken;
}

}  // namespace vell::standin
