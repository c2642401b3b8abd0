// The chrome's 58 vector icons, line drawings on a 24 × 24 grid recorded
// into the display list with round caps and joins.
#pragma once

#include <cstdint>

#include "core/chrome/display_list.h"

namespace vell {

// The icon set in its fixed order; the chrome itself draws Close, Plus,
// Minus, ChevronDown, ChevronRight, ArrowLeft, ArrowRight, More, Star,
// Folder, Reload, FourSquares, SparkleWithPlus and Layers.
enum class ChromeIcon : std::uint8_t {
  Check = 0,
  Close = 1,
  Plus = 2,
  Minus = 3,
  ChevronDown = 4,
  ChevronUp = 5,
  ChevronLeft = 6,
  ChevronRight = 7,
  ArrowLeft = 8,
  ArrowRight = 9,
  ArrowUp = 10,
  ArrowDown = 11,
  Search = 12,
  Home = 13,
  Gear = 14,
  Person = 15,
  TwoPersons = 16,
  Bell = 17,
  Sun = 18,
  Crescent = 19,
  Information = 20,
  Warning = 21,
  Success = 22,
  Error = 23,
  Menu = 24,
  More = 25,
  Heart = 26,
  Star = 27,
  Folder = 28,
  Document = 29,
  Delete = 30,
  Edit = 31,
  Copy = 32,
  Download = 33,
  Upload = 34,
  Reload = 35,
  Eye = 36,
  Lock = 37,
  FourSquares = 38,
  List = 39,
  Chart = 40,
  Activity = 41,
  Lightning = 42,
  SparkleWithPlus = 43,
  Filter = 44,
  Calendar = 45,
  Mail = 46,
  Layers = 47,
  Terminal = 48,
  Palette = 49,
  SignOut = 50,
  OpenExternally = 51,
  Play = 52,
  Pause = 53,
  Chip = 54,
  Globe = 55,
  Chat = 56,
  Send = 57,
};

inline constexpr std::uint32_t kChromeIconCount = 58;

// Records `icon` at `size` DIP centred on (cx, cy); nothing for a colour
// with alpha 0.001 or less or a size of 0 or less. A value outside the set
// is a defect.
void drawIcon(ChromeDisplayList& list, ChromeIcon icon, float cx, float cy, float size, ChromeColour colour);

}  // namespace vell
