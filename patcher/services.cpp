#include "patcher/services.h"

namespace zub::patcher {

namespace {
ViewServices g_view{};
StyleServices g_style{};
ShellServices g_shell{};
ContentServices g_content{};
BuiltinServices g_builtin{};
EditingServices g_editing{};
CordServices g_cords{};
AccessorServices g_accessors{};
}  // namespace

ViewServices& view_services() { return g_view; }
AccessorServices& accessor_services() { return g_accessors; }
CordServices& cord_services() { return g_cords; }
StyleServices& style_services() { return g_style; }
ShellServices& shell_services() { return g_shell; }
ContentServices& content_services() { return g_content; }
BuiltinServices& builtin_services() { return g_builtin; }
EditingServices& editing_services() { return g_editing; }

const char* tr(const char* text) {
  if (auto fn = g_content.str_tr) return fn(text);
  return text;
}

object* window_view_none(long) { return nullptr; }

object* window_view(long index) {
  auto fn = g_view.window_view ? g_view.window_view : &window_view_none;
  return fn(index);
}

}  // namespace zub::patcher
