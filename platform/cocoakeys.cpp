// Keys and buttons held right now, read from X: the Part's command key is Ctrl, option is Alt,
// control is the Super key.
#include <X11/keysym.h>

#include <atomic>

#include "platform/cocoautils.h"
#include "platform/display.h"

namespace {

// Written when the foreground changes and read by whichever thread asks about the keys. It guards
// no other data, so relaxed loads and stores are enough.
std::atomic<bool> g_foreground{true};

struct KeyName {
  unsigned char code;
  unsigned long sym;
};

// Virtual key codes and the X key symbols of the same keys (a modifier's left key; the right one
// is asked as well by cocoa_utils_keydown).
constexpr KeyName kKeys[] = {
    {0, XK_a},           {1, XK_s},          {2, XK_d},           {3, XK_f},
    {4, XK_h},           {5, XK_g},          {6, XK_z},           {7, XK_x},
    {8, XK_c},           {9, XK_v},          {11, XK_b},          {12, XK_q},
    {13, XK_w},          {14, XK_e},         {15, XK_r},          {16, XK_y},
    {17, XK_t},          {18, XK_1},         {19, XK_2},          {20, XK_3},
    {21, XK_4},          {22, XK_6},         {23, XK_5},          {24, XK_equal},
    {25, XK_9},          {26, XK_7},         {27, XK_minus},      {28, XK_8},
    {29, XK_0},          {30, XK_bracketright}, {31, XK_o},       {32, XK_u},
    {33, XK_bracketleft}, {34, XK_i},        {35, XK_p},          {36, XK_Return},
    {37, XK_l},          {38, XK_j},         {39, XK_apostrophe}, {40, XK_k},
    {41, XK_semicolon},  {42, XK_backslash}, {43, XK_comma},      {44, XK_slash},
    {45, XK_n},          {46, XK_m},         {47, XK_period},     {48, XK_Tab},
    {49, XK_space},      {50, XK_grave},     {51, XK_BackSpace},  {53, XK_Escape},
    {55, XK_Control_L},  {56, XK_Shift_L},   {57, XK_Caps_Lock},  {58, XK_Alt_L},
    {59, XK_Super_L},    {60, XK_Shift_R},   {61, XK_Alt_R},      {62, XK_Super_R},
    {65, XK_KP_Decimal}, {67, XK_KP_Multiply}, {69, XK_KP_Add},   {71, XK_Num_Lock},
    {75, XK_KP_Divide},  {76, XK_KP_Enter},  {78, XK_KP_Subtract}, {81, XK_KP_Equal},
    {82, XK_KP_0},       {83, XK_KP_1},      {84, XK_KP_2},       {85, XK_KP_3},
    {86, XK_KP_4},       {87, XK_KP_5},      {88, XK_KP_6},       {89, XK_KP_7},
    {91, XK_KP_8},       {92, XK_KP_9},      {96, XK_F5},         {97, XK_F6},
    {98, XK_F7},         {99, XK_F3},        {100, XK_F8},        {101, XK_F9},
    {103, XK_F11},       {105, XK_F13},      {107, XK_F14},       {109, XK_F10},
    {111, XK_F12},       {113, XK_F15},      {114, XK_Insert},    {115, XK_Home},
    {116, XK_Prior},     {117, XK_Delete},   {118, XK_F4},        {119, XK_End},
    {120, XK_F2},        {121, XK_Next},     {122, XK_F1},        {123, XK_Left},
    {124, XK_Right},     {125, XK_Down},     {126, XK_Up},
};

// The other key of a modifier pair.
unsigned long right_of(unsigned long sym) {
  // The left keys of the four pairs have a partner here. A right key gives 0, so asking for code
  // 60 (the right Shift) never reports the left one.
  switch (sym) {
    case XK_Control_L: return XK_Control_R;
    case XK_Shift_L: return XK_Shift_R;
    case XK_Alt_L: return XK_Alt_R;
    case XK_Super_L: return XK_Super_R;
    default: return 0;
  }
}

// Callers get exactly 0 or 1, whatever position the bit has in the mask.
long state_bit(unsigned bit) { return (zub::platform::x_keyboard_state() & bit) ? 1 : 0; }

}  // namespace

unsigned long cocoa_utils_keysym(long keycode) {
  // The stored code is widened to long for the comparison, so 256 or a negative code matches
  // nothing instead of wrapping onto a key. Code 0 is a real key ("a"), which is why a missing key
  // is told by symbol 0 and not by the code.
  for (const KeyName& k : kKeys)
    if (k.code == keycode) return k.sym;
  return 0;
}

long cocoa_utils_optiondown() { return state_bit(zub::platform::kXAltDown); }
long cocoa_utils_shiftdown() { return state_bit(zub::platform::kXShiftDown); }
long cocoa_utils_cmddown() { return state_bit(zub::platform::kXControlDown); }
long cocoa_utils_alphalockdown() { return state_bit(zub::platform::kXCapsLock); }
long cocoa_utils_ctrldown() { return state_bit(zub::platform::kXSuperDown); }
long cocoa_utils_leftmousebuttondown() { return state_bit(zub::platform::kXLeftButton); }

long cocoa_utils_keydown(long keycode) {
  const unsigned long sym = cocoa_utils_keysym(keycode);
  // No entry in the table means no symbol to ask the display about, and the key reads as up.
  if (sym == 0) return 0;
  if (zub::platform::x_keysym_down(sym)) return 1;
  // Either key of a modifier pair counts as the key. For code 55 the left Ctrl is asked first and
  // then the right one; for code 0 ("a") there is no partner and the answer is 0.
  const unsigned long other = right_of(sym);
  return other != 0 && zub::platform::x_keysym_down(other) ? 1 : 0;
}

long cocoa_utils_cmdperioddown() {
  // Tested first, so in the background the answer is 0 without reading the keyboard.
  if (!g_foreground.load(std::memory_order_relaxed)) return 0;
  // 47 is the period key of kKeys, and cocoa_utils_cmddown reads Ctrl.
  return cocoa_utils_cmddown() && cocoa_utils_keydown(47) ? 1 : 0;
}

void cocoa_utils_setforeground(bool foreground) {
  g_foreground.store(foreground, std::memory_order_relaxed);
}
