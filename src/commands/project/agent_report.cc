/*
 * Fills the report that agent commands gather and turns its lists into JSON answers; keep and
 * skills_left_to_openspec add each entry once.
 */
#include "commands/project/agent_report.h"

#include <algorithm>

#include "util/json.h"

namespace veltrix::commands::project {

namespace {

// A linear scan keeps first-seen order and drops repeats, so keeping the same path twice lists it
// once.
void add_once(std::vector<std::string>& list, std::string item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

}  // namespace

void AgentFilesReport::keep(std::string path) { add_once(kept, std::move(path)); }

void AgentFilesReport::skills_left_to_openspec(const std::string& agent) { add_once(openspec_skills, agent); }

json::Json AgentsAdded::to_json() const { return json::Json::object({{"kept", kept}}); }

json::Json AgentsRemoved::to_json() const {
  json::Json left = json::Json::array();
  for (const auto& l : openspec_files) left.push_back(json::Json::object({{"agent", l.agent}, {"files", l.files}}));
  json::Json j = json::Json::object();
  // With no outside files left, "code" is JSON null rather than absent.
  j["code"] = openspec_files.empty() ? json::Json(nullptr) : json::Json(std::string(kInstalledByOpenspec));
  j["kept"] = kept;
  j["openspec_files"] = std::move(left);
  return j;
}

json::Json SkillsSetUp::to_json() const {
  return json::Json::object({{"kept", kept}, {"openspec_skills", openspec_skills}});
}

}  // namespace veltrix::commands::project
