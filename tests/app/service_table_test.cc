// The shell's service rows as the page reaches them, without a window: this file stands in for
// the shell's functions (shell/services.h), each answering with the arguments it was given.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/command_table.h"
#include "fake_app.h"
#include "shell/services.h"
#include "util/json.h"

namespace veltrix {

namespace {

using json::Json;

// When the Lenient value tests true its held value becomes the JSON value, otherwise JSON null, so
// an argument the bridge read as absent shows as null in the answer string the cases compare.
template <typename T>
Json shown(const core::Lenient<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Each filter becomes an object with its name (null when absent) and its extensions list as handed
// over, so the case strings show which filter records and extensions survived the bridge's reading
// and which were dropped.
Json shown(const core::Lenient<std::vector<shell::FileFilter>>& filters) {
  if (!filters) return nullptr;
  Json out = Json::array();
  for (const auto& f : *filters)
    out.push_back(Json{{"name", f.name ? Json(*f.name) : Json(nullptr)}, {"extensions", f.extensions}});
  return out;
}

}  // namespace

namespace shell {

// Fixed version text; the app_version case expects it back as the quoted value after "ok".
std::string app_version() { return "9.8.7"; }
// Answers with all four arguments under the page's own key names, so one string comparison shows
// how each argument was read.
void open_dialog(core::Reply reply, const Lenient<bool>& directory, const Lenient<bool>& multiple,
                 const Lenient<std::string>& title, const Lenient<std::vector<FileFilter>>& filters) {
  reply.ok(Json{{"directory", shown(directory)},
                {"multiple", shown(multiple)},
                {"title", shown(title)},
                {"filters", shown(filters)}});
}
// Echoes the title, default path and filters the same way, with the default path under the page's
// key "defaultPath".
void save_dialog(core::Reply reply, const Lenient<std::string>& title, const Lenient<std::string>& default_path,
                 const Lenient<std::vector<FileFilter>>& filters) {
  reply.ok(Json{{"title", shown(title)}, {"defaultPath", shown(default_path)}, {"filters", shown(filters)}});
}
// A failed Status reaches the page as "err " followed by its message, as the start_dragging case
// expects.
Status start_dragging() { return make_error("no pointer press to drag from"); }
// A successful Status with no value reads on the page as "ok null".
Status toggle_maximize() { return ok_status(); }
// The count is carried in an error message so present and absent counts can both be seen: count 3
// gives "err count 3", while 2.5, "3", true or null give "err count none".
Status set_badge_count(const Lenient<std::int64_t>& count) {
  return make_error("count " + (count ? std::to_string(*count) : std::string("none")));
}
// Each of the reply-taking services answers through reply.ok exactly once, which call() relies on
// when it checks for a single answer.
void relaunch(core::Reply reply) { reply.ok("relaunching"); }
// The update_configured and update_managed cases expect these booleans as "ok true" and "ok
// false".
bool update_configured() { return true; }
bool update_managed() { return false; }
void update_check(core::Reply reply) { reply.ok("checked"); }
// The release id is unsigned, so a negative number from the page reads as absent, as the -4 case
// shows.
void update_download_and_install(core::Reply reply, const Lenient<std::uint64_t>& rid,
                                 const Lenient<std::string>& channel) {
  reply.ok(Json{{"rid", shown(rid)}, {"channel", shown(channel)}});
}
// A service without an answer of its own: it shows what it was given by throwing it, as a slip
// would, when it was given anything.
void record_first_paint(const Lenient<std::string>& mark, const Lenient<std::string>& detail) {
  // Throws only when either argument is present; the dispatcher turns the exception into "command
  // shell:first_paint failed with an internal error: " plus its message, and with mark 1 and
  // detail null both read as absent, so the answer is "ok null".
  if (mark || detail) throw std::runtime_error("mark " + shown(mark).dump() + " detail " + shown(detail).dump());
}

}  // namespace shell

namespace app {
namespace {

// Parses page text the way the bridge does, so whole numbers not below zero arrive with the type
// the parser gives them; on a parse failure the case is marked failed but still runs with an empty
// Json.
Json page(const char* text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : Json();
}

// Each call gets a fresh FakeApp and Answers, so nothing carries over between cases; the result is
// the one answer given, or a count such as "answers: 0" or "answers: 2" when a service replied
// never or more than once.
std::string call(const std::string& name, const Json& args) {
  testing::FakeApp app;
  testing::Answers answers;
  dispatch(service_table(), name, args, app, answers.reply(name));
  auto given = answers.given();
  return given.size() == 1 ? given.front() : "answers: " + std::to_string(given.size());
}

TEST(ServiceTable, NamesTheElevenServicesWithTheKeysThePageSends) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, ArgType>> args;
  };
  const Case cases[] = {
      {"shell:app_version", {}},
      {"shell:open_dialog",
       {{"directory", ArgType::optional_bool},
        {"multiple", ArgType::optional_bool},
        {"title", ArgType::optional_text},
        {"filters", ArgType::record_list}}},
      {"shell:save_dialog",
       {{"title", ArgType::optional_text}, {"defaultPath", ArgType::optional_text}, {"filters", ArgType::record_list}}},
      {"shell:start_dragging", {}},
      {"shell:toggle_maximize", {}},
      {"shell:set_badge_count", {{"count", ArgType::optional_integer}}},
      {"shell:relaunch", {}},
      {"shell:update_configured", {}},
      {"shell:update_managed", {}},
      {"shell:update_check", {}},
      {"shell:update_download_and_install", {{"rid", ArgType::optional_integer}, {"channel", ArgType::optional_text}}},
      {"shell:first_paint", {{"mark", ArgType::optional_text}, {"detail", ArgType::optional_text}}},
  };
  // Asserted rather than expected, so the indexed loop below never reads past the end of the
  // table.
  ASSERT_EQ(service_table().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Command& row = service_table()[i];
    EXPECT_EQ(row.name, cases[i].name);
    std::vector<std::pair<std::string, ArgType>> got;
    // Keys are copied into std::string so the pairs compare against the cases' strings by value.
    for (const auto& a : row.args) got.emplace_back(std::string(a.key), a.type);
    EXPECT_EQ(got, cases[i].args) << row.name;
  }
}

// What each service is handed for odd arguments: a value of another JSON type, null, a missing key
// and arguments that are no object all read as absent, and nothing is refused for them.
TEST(ServiceTable, OddArgumentsReadAsAbsentAndNeverRefuseTheCall) {
  // The explicit length keeps all seven bytes; constructing from the literal alone would stop at
  // the embedded NUL.
  const std::string nul("a\0b.zip", 7);
  struct Case {
    const char* name;
    Json args;
    std::string answer;
  };
  // In the filters case, the non-object items "junk" and 7 are dropped; objects with a wrongly
  // typed name or extensions keep their place as name null and an empty list; and the non-string
  // extension 3 is left out of its list.
  const Case cases[] = {
      {"shell:open_dialog", Json::object(), R"(ok {"directory":null,"multiple":null,"title":null,"filters":null})"},
      {"shell:open_dialog", Json{{"directory", "yes"}, {"multiple", 1}, {"title", 5}, {"filters", "zip"}},
       R"(ok {"directory":null,"multiple":null,"title":null,"filters":null})"},
      {"shell:open_dialog", Json{{"directory", nullptr}, {"title", Json::array()}, {"filters", Json::object()}},
       R"(ok {"directory":null,"multiple":null,"title":null,"filters":null})"},
      {"shell:open_dialog",
       Json{{"directory", true},
            {"multiple", false},
            {"title", ""},
            {"filters", Json::array({Json{{"name", "ZIP"}, {"extensions", {"zip", 3, "ZIP"}}}, "junk", 7,
                                     Json{{"name", 7}}, Json{{"extensions", "zip"}}})}},
       R"(ok {"directory":true,"multiple":false,"title":"","filters":[{"name":"ZIP","extensions":["zip","ZIP"]},)"
       R"({"name":null,"extensions":[]},{"name":null,"extensions":[]}]})"},
      // The bridge hands a service's arguments over as they came.
      {"shell:open_dialog", Json(5), R"(ok {"directory":null,"multiple":null,"title":null,"filters":null})"},
      {"shell:open_dialog", Json::array({true}),
       R"(ok {"directory":null,"multiple":null,"title":null,"filters":null})"},
      {"shell:open_dialog", Json(nullptr), R"(ok {"directory":null,"multiple":null,"title":null,"filters":null})"},
      // A default path is the dialog's to show, not a path the commands would refuse.
      {"shell:save_dialog", Json{{"defaultPath", nul}, {"title", "Save"}},
       R"(ok {"title":"Save","defaultPath":"a\u0000b.zip","filters":null})"},
      {"shell:save_dialog", Json{{"defaultPath", 1}, {"filters", Json::array()}},
       R"(ok {"title":null,"defaultPath":null,"filters":[]})"},
      {"shell:set_badge_count", Json{{"count", 3}}, "err count 3"},
      {"shell:set_badge_count", Json{{"count", -2}}, "err count -2"},
      {"shell:set_badge_count", Json{{"count", 2.5}}, "err count none"},
      {"shell:set_badge_count", Json{{"count", "3"}}, "err count none"},
      {"shell:set_badge_count", Json{{"count", true}}, "err count none"},
      {"shell:set_badge_count", Json{{"count", nullptr}}, "err count none"},
      {"shell:set_badge_count", Json::object(), "err count none"},
      // As the bridge reads them from the page's text: a whole number not below zero is unsigned.
      {"shell:update_download_and_install", page(R"({"rid":4,"channel":"c"})"), R"(ok {"rid":4,"channel":"c"})"},
      {"shell:update_download_and_install", page(R"({"rid":-4,"channel":3})"), R"(ok {"rid":null,"channel":null})"},
      {"shell:update_download_and_install", page(R"({"rid":"4"})"), R"(ok {"rid":null,"channel":null})"},
      {"shell:update_download_and_install", page(R"({"rid":4.5})"), R"(ok {"rid":null,"channel":null})"},
      {"shell:set_badge_count", page(R"({"count":7})"), "err count 7"},
      {"shell:first_paint", Json{{"mark", 1}, {"detail", nullptr}}, "ok null"},
      {"shell:first_paint", Json{{"mark", "counters"}, {"detail", "1/2/3"}},
       R"(err command shell:first_paint failed with an internal error: mark "counters" detail "1/2/3")"},
      {"shell:app_version", Json{{"anything", 1}}, R"(ok "9.8.7")"},
      {"shell:start_dragging", Json(3), "err no pointer press to drag from"},
      {"shell:toggle_maximize", Json::object(), "ok null"},
      {"shell:relaunch", Json::object(), R"(ok "relaunching")"},
      {"shell:update_configured", Json::object(), "ok true"},
      {"shell:update_managed", Json::object(), "ok false"},
      {"shell:update_check", Json::object(), R"(ok "checked")"},
      {"shell:no_such_service", Json::object(), "err shell service shell:no_such_service not found"},
      {"app_version", Json::object(), "err command app_version not found"},
  };
  // On a mismatch the failure names the service and dumps the arguments it was given.
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << " " << c.args.dump();
}

}  // namespace
}  // namespace app
}  // namespace veltrix
