// The self-update service for the page ("shell:update_*" calls). The network and the install
// run on a worker thread so the window stays live; replies and progress events hop back to the
// main loop in the order they happened.
//
// shell:update_configured {}               -> whether this build has an update endpoint
// shell:update_managed {}                  -> whether the package manager updates this copy
//                                             (then nothing is checked or downloaded)
// shell:update_check {}                    -> null, or {rid, version, current_version, notes, pub_date}
// shell:update_download_and_install {rid, channel}
//   emits on `channel`: {"event":"Started","data":{"contentLength"?}}, {"event":"Progress",
//   "data":{"chunkLength"}}, {"event":"Finished"}; answers null once installed, or the failure.
#include "update/updater.h"

#include <map>
#include <mutex>
#include <thread>

#include "shell/internal.h"
#include "shell/services.h"
#include "util/json.h"

namespace veltrix::shell {

namespace {

// Main-thread state: the offers the page holds handles to, and whether an install is running.
std::map<uint64_t, update::Manifest> offers;
uint64_t next_rid = 1;
bool installing = false;

}  // namespace

void update_check(core::Reply reply) {
  Shell& s = shell();
  if (update::managed_by_system(s.executable_path)) return reply.err(update::kManagedBySystem);
  update::Settings settings = update::settings_from(s.context->updater);
  update::SemVer current = s.context->version;
  std::string current_text = s.context->version_text;
  std::thread([reply = std::move(reply), settings, current, current_text]() mutable {
    auto found = update::check(settings, current);
    post_to_main([reply = std::move(reply), found = std::move(found), current_text]() mutable {
      if (!found.ok()) return reply.err(found.error());
      if (!found->has_value()) return reply.ok(nullptr);
      uint64_t rid = next_rid++;
      json::Json answer;
      answer["rid"] = rid;
      answer["current_version"] = current_text;
      answer["version"] = (*found)->version;
      answer["notes"] = (*found)->notes;
      answer["pub_date"] = (*found)->pub_date;
      // Checks may overlap (start-up, periodic, the page's button), so an earlier handle stays
      // good; only the last few are kept.
      offers.emplace(rid, std::move(**found));
      while (offers.size() > 8) offers.erase(offers.begin());
      reply.ok(answer);
    });
  }).detach();
}

void update_download_and_install(core::Reply reply, const Lenient<std::uint64_t>& rid,
                                 const Lenient<std::string>& channel_arg) {
  Shell& s = shell();
  if (!rid || !channel_arg)
    return reply.err("invalid args for shell:update_download_and_install: expected {rid, channel}");
  auto offer = offers.find(*rid);
  if (offer == offers.end()) return reply.err("this update is no longer offered; check again");
  if (installing) return reply.err("an update is already being installed");
  if (s.executable_path.empty()) return reply.err("could not install the update: the program's own file is unknown");
  if (update::managed_by_system(s.executable_path)) return reply.err(update::kManagedBySystem);

  installing = true;
  update::Settings settings = update::settings_from(s.context->updater);
  const std::string& channel = *channel_arg;
  std::thread([&s, reply = std::move(reply), settings, manifest = offer->second, target = s.executable_path,
               channel]() mutable {
    update::DownloadEvents events{[&](std::optional<uint64_t> length) {
                                    json::Json data = json::Json::object();
                                    if (length) data["contentLength"] = *length;
                                    s.emit(channel, {{"event", "Started"}, {"data", data}});
                                  },
                                  [&](uint64_t n) {
                                    s.emit(channel, {{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
                                  },
                                  [&] {
                                    s.emit(channel, {{"event", "Finished"}});
                                  }};
    Status done = update::download_and_install(settings, manifest, target, events);
    post_to_main([reply = std::move(reply), done = std::move(done)]() mutable {
      installing = false;
      reply.status(done);
    });
  }).detach();
}

bool update_configured() { return update::configured(update::settings_from(shell().context->updater)); }

bool update_managed() { return update::managed_by_system(shell().executable_path); }

}  // namespace veltrix::shell
