/*
 * Holds the fixed table of permission texts and answers two questions from it: which texts belong
 * to a permission, and which permission a dotted name stands for. Both directions rest on one
 * rule, that row i describes the Permission whose value is i. Nothing here checks that match, so
 * the rows and the enumeration must change together. The table is built at compile time and is not
 * written afterwards, so no set-up call is needed before a look-up.
 */
#include "common/permission.h"

#include "common/defect.h"

namespace vell {
namespace {

// The bound is given, so a 43rd row does not compile, but a missing row does and leaves the last
// entry with empty views. Two rows in swapped places also compile, and each permission would then
// show the other's text. The state key has to be written out, because it does not always follow
// from the name: privacy.privateWindow has private_window, without the first part.
constexpr PermissionInfo kPermissions[kPermissionCount] = {
    {"tabs.read", "tabs_read", "允许读取标题和网址", "此插件可读取触发时的活动标签标题和网址。"},
    {"lua.scripts.manage", "lua_scripts_manage", "允许管理 Lua 用户脚本", "此插件可导入、停用或移除 Lua 用户脚本。新脚本首次启用时，浏览器会单独确认网站范围。"},
    {"page.inspect", "page_inspect", "允许打开网页开发者工具", "此插件可为触发命令时的网页打开开发者工具。控制台和站点存储可在工具中查看。"},
    {"history.manage", "history_manage", "允许管理浏览历史", "此插件可读取和删除本机浏览记录，包括网页标题、网址和访问时间。"},
    {"network.filter", "network_filter", "允许拦截网页请求", "此插件可阻止匹配规则的网页请求，并为你指定的站点停用过滤。"},
    {"bookmarks.manage", "bookmarks_manage", "允许管理书签", "此插件可读取、添加、编辑和删除本机书签。"},
    {"downloads.manage", "downloads_manage", "允许管理下载", "此插件可读取本机下载记录、取消或重试传输，并在文件夹中显示已保存的文件。"},
    {"siteData.read", "site_data_read", "允许查看站点数据", "你从网页触发此插件命令时，它的页面可读取该网页可见的 Cookie 和站点存储。"},
    {"page.reading", "page_reading", "允许打开页内查找和调整缩放", "此插件可在当前页打开查找栏，并调整页面缩放。"},
    {"tabs.closed.manage", "tabs_closed_manage", "允许管理最近关闭的标签", "此插件可查看最近关闭标签的标题和站点，并恢复或清空这些标签。"},
    {"privacy.clear", "privacy_clear", "允许在确认后清除浏览数据", "此插件可以请求清除所选浏览数据。浏览器会在删除前单独确认。"},
    {"taskManager.manage", "task_manager_manage", "允许查看和管理标签与进程", "此插件可查看标签标题和浏览器进程内存，以及切换标签和卸载可回收的后台标签。"},
    {"ui.commands", "ui_commands", "允许添加菜单入口和注册快捷键", "此插件可为已声明的命令添加菜单入口，并设置一个快捷键。链接操作由右键菜单发起，全局快捷键仍需单独确认。"},
    {"tabs.organize", "tabs_organize", "允许固定、静音和排序标签", "此插件可固定或取消固定触发命令的标签，也可切换标签静音或响应用户的标签排序操作。"},
    {"privacy.privateWindow", "private_window", "允许打开隐私浏览窗口", "此插件可在执行用户命令时打开独立的隐私浏览窗口。"},
    {"tabs.manage", "tabs_manage", "允许复制和批量关闭标签", "此插件可复制触发命令的标签或将网址写入剪贴板，也可关闭未固定且未受保护的其他标签。"},
    {"search.manage", "search_manage", "允许调整浏览器搜索引擎", "此插件可查看和修改默认搜索引擎、搜索网址和关键词。修改会影响之后主动提交的搜索。"},
    {"siteData.write", "site_data_write", "允许编辑和删除站点存储", "此插件可在绑定到网页的站点数据面板编辑或删除 Local Storage 和 Session Storage 条目。"},
    {"siteData.cookieDetails", "site_data_cookie_details", "允许查看 Cookie 属性和 HttpOnly Cookie", "此插件可在绑定到网页的站点数据面板查看 Cookie 属性及值，包含可能用于登录的 HttpOnly Cookie。"},
    {"siteSettings.autoplay", "site_settings_autoplay", "允许管理媒体自动播放", "此插件可查看和修改网站的媒体自动播放规则。允许有声自动播放时需要单独确认。"},
    {"siteSettings.sound", "site_settings_sound", "允许管理网站静音", "此插件可查看和修改网站静音规则。规则适用于同一来源的标签页。"},
    {"tabs.session.manage", "tabs_session_manage", "允许保存和恢复上次浏览会话", "此插件可恢复上次正常退出时的普通网页、修改启动选项或清除已保存的会话。"},
    {"bookmarks.transfer", "bookmarks_transfer", "允许导入和导出 HTML 书签", "此插件可打开文件选择框，从所选 HTML 文件导入书签，或导出书签到你选的位置。"},
    {"page.source", "page_source", "允许查看当前网页源代码", "你从网页触发此插件命令时，它的专属页面可读取该网页已经加载的主文档源代码。"},
    {"popups.manage", "popups_manage", "允许管理网站弹窗", "此插件可管理网站弹窗权限，并为触发命令的网页打开最近拦截的链接。"},
    {"window.fullscreen", "window_fullscreen", "允许切换浏览器全屏", "此插件可在你触发命令时切换浏览器全屏。按 Esc 可以退出全屏。"},
    {"page.save", "page_save", "允许通过文件对话框保存当前网页", "此插件可在你触发命令时打开保存对话框，将已加载的网页写到你选中的 HTML 文件。"},
    {"tabs.groups", "tabs_groups", "允许管理标签组", "此插件可管理组名称、颜色与标签成员。读取标签网址仍需要单独授权。"},
    {"browser.defaultApp", "browser_default_app", "允许打开 Windows 默认应用设置", "此插件可在你执行命令时打开 Windows 默认应用设置。系统会由你决定是否更改默认应用。"},
    {"page.reader", "page_reader", "允许提取当前网页正文以打开阅读模式", "你从网页打开阅读模式时，此插件的专属页面可以读取该网页提取的正文。"},
    {"siteData.cacheWrite", "site_data_cache_write", "允许经确认删除单个站点缓存", "此插件经你确认后，可删除当前站点数据面板中指定的 Cache Storage 缓存。"},
    {"siteData.records", "site_data_records", "允许查看 IndexedDB 记录预览", "此插件可在当前站点数据面板按需读取 IndexedDB 记录的键和值预览。"},
    {"siteData.databaseWrite", "site_data_database_write", "允许经确认删除 IndexedDB 记录", "此插件经你确认后，可删除当前站点指定的一条 IndexedDB 记录，或清空指定对象仓库。"},
    {"window.appearance", "window_appearance", "允许设置浏览器主题和专注模式", "此插件可以切换浏览器亮色或深色主题，并显示或隐藏当前窗口的标签侧栏。"},
    {"siteSettings.zoom", "site_settings_zoom", "允许查看和修改网站缩放比例", "此插件可查看保存过缩放比例的网站，并修改或删除例外。"},
    {"downloads.preferences", "downloads_preferences", "允许查看和修改下载位置设置", "此插件可查看和更改是否询问保存位置，并通过系统对话框选择默认下载文件夹。"},
    {"downloads.open", "downloads_open", "允许在确认后打开下载文件", "此插件可在活动页面请求打开已下载的文件。浏览器确认文件后，Windows 会按系统策略处理。"},
    {"siteData.cookieClear", "site_data_cookie_clear", "允许经确认清除当前站点 Cookie", "此插件经确认可删除选中的普通 Cookie，或清除当前站点所属注册域及其子域的 Cookie。整站清除包含 HttpOnly Cookie。"},
    {"ui.settings", "ui_settings", "允许查看和打开插件设置入口", "此插件可列出并打开其他已启用插件登记的浏览器设置页面。"},
    {"siteSettings.notifications", "site_settings_notifications", "允许管理网站通知", "此插件可查看和修改网站通知规则。允许通知需要用户确认。"},
    {"media.control", "media_control", "允许控制媒体标签", "此插件可查看媒体标签的标题和来源，并切换标签、静音或控制网页内的音视频播放。"},
    {"network.capture", "network_capture", "允许记录手动选中的网页标签的网络事件", "此插件可记录手动选中的网页标签的地址、响应状态和加载结果。记录仅在内存中保留，网址会去掉查询参数。"},
};

}  // namespace

// The reference points into static storage and stays valid until the program ends. The header's
// overload for a Permission comes through here as well, so a Permission cast from a number too
// large meets the same index test.
const PermissionInfo& permissionInfo(std::size_t index) {
  return kPermissions[checkIndex(index, kPermissionCount)];
}

std::optional<Permission> lookupPermissionName(std::string_view name) {
  // Nine is the length of tabs.read and page.save, 26 that of siteSettings.notifications. A new
  // permission with a name outside these limits would compile and yet not be found until they are
  // widened.
  if (name.size() < 9 || name.size() > 26) return std::nullopt;
  for (std::size_t i = 0; i < kPermissionCount; ++i) {
    // The cast holds because the enumerators run from 0 to 41 without a gap: page.save matches at
    // i = 26, which is PageSave. Case counts, so Page.save matches no row.
    if (kPermissions[i].name == name) return static_cast<Permission>(i);
  }
  return std::nullopt;
}

}  // namespace vell
