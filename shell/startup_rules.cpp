/*
 * Decides how a start proceeds from values the caller has already read: what the command line asks
 * for, whether to hand over to a running instance, where the profile lives and which palette
 * applies. Nothing here asks the system directly; the one question about a file goes through the
 * kindOf callback. The result of readStartCommandLine goes into takesPartInHandOff with the same
 * argc, and chooseProfileFolder builds its paths with joinPath.
 */
#include "shell/startup_rules.h"

#include <cstring>
#include <string>

namespace vell {
namespace {

// A null entry reads as an empty argument. The index must be below argc, which each caller checks
// first.
std::u16string_view argument(const char16_t* const* argv, int index) {
  const char16_t* text = argv[index];
  return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

char16_t asciiLowerUnit(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit; }

bool startsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (asciiLowerUnit(text[i]) != asciiLowerUnit(prefix[i])) return false;
  }
  return true;
}

}  // namespace

// Only the first argument selects a mode. "--private" followed by an address gives a private
// window with addressIndex 0, because a bare address counts only when it is the sole argument.
StartCommandLine readStartCommandLine(int argc, const char16_t* const* argv) {
  StartCommandLine result;
  if (argc < 2) return result;
  std::u16string_view first = argument(argv, 1);
  result.privateWindow = first == u"--private";
  if (first == u"--open-url") {
    // Exactly one argument must follow "--open-url". Its text is not checked here, unlike a bare
    // address, which needs an http or https prefix.
    if (argc != 3) {
      result.openUrlMisused = true;
    } else {
      result.addressIndex = 2;
      result.addressFromOpenUrl = true;
    }
  } else if (argc == 2 && (startsWithIgnoringAsciiCase(first, u"https://") || startsWithIgnoringAsciiCase(first, u"http://"))) {
    result.addressIndex = 1;
  }
  return result;
}

bool asksForGdiChrome(int argc, const char16_t* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (argument(argv, i) == u"--gdi") return true;
  }
  return false;
}

// "--gdi" alone has argc 2 and no address, so it takes no part; neither does a misused
// "--open-url", whose addressIndex stays 0.
bool takesPartInHandOff(const StartCommandLine& commandLine, int argc) {
  return !commandLine.privateWindow && (commandLine.addressIndex != 0 || argc == 1);
}

// "C:\a\b.exe" gives "C:\a", but "C:\b.exe" gives "C:" without its backslash.
std::u16string_view folderOfPath(std::u16string_view path) {
  std::size_t slash = path.rfind(u'\\');
  return slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash);
}

bool joinPath(char16_t* out, std::size_t capacity, std::u16string_view folder, std::u16string_view name) {
  if (capacity == 0) return false;
  out[0] = u'\0';
  std::size_t length = folder.size() + 1 + name.size();
  // The length leaves out the terminator, so equality is refused too: a folder of 5 units and a
  // name of 3 make 9 and need a capacity of 10.
  if (length >= capacity) return false;
  std::memcpy(out, folder.data(), folder.size() * sizeof(char16_t));
  out[folder.size()] = u'\\';
  std::memcpy(out + folder.size() + 1, name.data(), name.size() * sizeof(char16_t));
  out[length] = u'\0';
  return true;
}

Result<std::size_t> chooseProfileFolder(const ProfileSources& sources, FunctionRef<PathKind(const char16_t* path)> kindOf,
                                        char16_t* out) {
  out[0] = u'\0';
  if (sources.profileVariable.tooLong) return fail(Error::InvalidParams);
  // A set variable wins over both other places and is copied as it stands, without asking kindOf
  // whether the folder exists.
  if (!sources.profileVariable.text.empty()) {
    std::u16string_view folder = sources.profileVariable.text;
    if (folder.size() >= kStartupPathUnits) return fail(Error::InvalidParams);
    std::memcpy(out, folder.data(), folder.size() * sizeof(char16_t));
    out[folder.size()] = u'\0';
    return folder.size();
  }
  char16_t flag[kStartupPathUnits];
  if (!joinPath(flag, kStartupPathUnits, sources.exeDir, u"portable.flag")) return fail(Error::NoSpaceLeft);
  // A directory named "portable.flag" does not count, and the per-user folder is used.
  // LOCALAPPDATA is examined only on that path, so a portable start works without it.
  if (kindOf(flag) == PathKind::File) {
    if (!joinPath(out, kStartupPathUnits, sources.exeDir, u"profile")) return fail(Error::NoSpaceLeft);
  } else {
    std::u16string_view base = sources.localAppData.text;
    if (sources.localAppData.tooLong || base.empty() || base.size() >= kStartupPathUnits) return fail(Error::InvalidParams);
    char16_t vendor[kStartupPathUnits];
    if (!joinPath(vendor, kStartupPathUnits, base, u"VellBrowser")) return fail(Error::NoSpaceLeft);
    if (!joinPath(out, kStartupPathUnits, vendor, u"profile")) return fail(Error::NoSpaceLeft);
  }
  return std::char_traits<char16_t>::length(out);
}

// The comparison is exact: "Dark" or "dark" with a line break after it does not match.
bool isDarkThemeFile(std::string_view content) { return content == "dark"; }

}  // namespace vell
