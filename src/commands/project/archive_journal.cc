/*
 * Keeps the crash journal for archive and unarchive: a sealed JSON record, stored beside backups
 * of every file the operation overwrites, that a later run reads to finish or undo the operation.
 * begin builds the journal folder under a temporary name, lets the caller write backups into it,
 * writes the sealed record and renames the folder to .veltrix/journal/<op>/<archive name>. load
 * and open accept a record only when it re-renders to exactly the same text and carries this
 * user's keyed seal, or, in the earlier form, the folder's inode. recover walks the journal root
 * on the next run and, for each journal, finishes, rolls back or cancels depending on which of the
 * change and archived folders exist. Every put-back compares file digests first, so files the user
 * changed since are kept and named, and a journal whose recovery left anything undone is set
 * aside, not removed.
 */
#include "commands/project/archive_journal.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <random>

#include "commands/project/archive.h"
#include "commands/project/ids.h"
#include "commands/project/lists.h"
#include "commands/project/project_lock.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace veltrix::commands::project::journal {

namespace {

// Both roots are relative to the project and resolved through the disk's path(). recover removes
// names starting with .tmp- or .trash- directly under the journal root, which is why begin and
// drop make their temporary folders there.
constexpr const char* kJournalRoot = ".veltrix/journal";
constexpr const char* kSetAsideRoot = ".veltrix/set-aside";

// The name is also the journal root's subfolder for that operation's journals, which recover maps
// back to an Operation.
const char* op_name(Operation op) { return op == Operation::archive ? "archive" : "unarchive"; }

// Strips the project prefix and the slash after it: project "/p" and path "/p/openspec/specs" give
// "openspec/specs". The path must begin with the project; callers build it from the project.
std::string rel(const std::string& project, const std::string& path) {
  return path.substr(project.size() + (path.size() > project.size() && path[project.size()] == '/' ? 1 : 0));
}

// A short name nobody else picks, for temporary and trash folders.
std::string unique_name(const char* prefix) {
  // Process id, per-process counter and a random number keep names apart across processes and
  // across calls in one process: prefix ".tmp-" may give ".tmp-4312-7-815230471".
  static std::atomic<uint64_t> counter{0};
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::string(prefix) + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
         std::to_string(rng() % 1000000000);
}

// lstat, so a link's own inode is taken; 0 when the path cannot be stat'ed.
uint64_t inode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// The hidden folder an archive copies the change into before it takes its archived name;
// roll_back_archive removes it, and journal_json records its relative path.
std::string archive_staging(const std::string& project, const std::string& name) {
  return fs::join(archive_dir(project), "." + name + ".moving");
}
// The unarchive's counterpart, beside the active changes; cancel_unarchive removes it.
std::string unarchive_staging(const std::string& project, const std::string& id) {
  return fs::join(project, "openspec/changes/." + id + ".moving");
}
// decode_entry accepts only this path for a spec entry, so a journal cannot direct a put-back at
// any file other than a capability's spec.md.
std::string spec_rel(const std::string& cap) { return "openspec/specs/" + cap + "/spec.md"; }

// Absent backup and before are written as JSON null, which decode_entry reads back as absent. load
// re-renders entries through this function and compares the whole text, so any change here changes
// which journals on disk still load.
json::Json entry_json(const Entry& e) {
  json::Json dirs = json::Json::array();
  for (const auto& d : e.made_dirs) dirs.push_back(d);
  return {{"capability", e.capability},
          {"path", e.path},
          {"backup", e.backup ? json::Json(*e.backup) : json::Json()},
          {"before", e.before ? json::Json(*e.before) : json::Json()},
          {"written", e.written},
          {"made_dirs", dirs}};
}

// Lowercase, two characters per byte, high nibble first: byte 0xA5 gives "a5". is_digest accepts
// only this alphabet.
std::string to_hex(const unsigned char* bytes, size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
  return out;
}

// sodium_init runs once per process through a function-local static; a negative result marks the
// library unusable, and user_key then refuses.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Makes the key once for this user. Raw calls, not the fault seam's: the key lies in no project,
// and every enumerated run must pass the same points whether or not an earlier run made it.
Status make_key(const std::string& dir, const std::string& path) {
  // Creates each missing ancestor of dir with mode 0700, moving from one slash to the next. For
  // "/home/u/.veltrix" it checks "/", "/home" and "/home/u", skipping those that exist; dir itself
  // is made after the loop.
  for (size_t slash = 1; slash != std::string::npos; slash = dir.find('/', slash + 1)) {
    std::string up = slash == std::string::npos ? dir : dir.substr(0, slash);
    if (up.empty() || fs::is_dir(up)) continue;
    // Not the project's disk: the user's journal key in ~/.veltrix.
    if (::mkdir(up.c_str(), 0700) != 0 && errno != EEXIST) return fs::os_error(errno);
  }
  // Not the project's disk: the user's journal key in ~/.veltrix.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fs::os_error(errno);
  // crypto_auth_KEYBYTES random bytes from libsodium; the buffer is wiped once it is written.
  unsigned char key[crypto_auth_KEYBYTES];
  randombytes_buf(key, sizeof key);
  // A temporary name in the key's own folder, so link() below stays on one file system and a
  // stopped write never leaves a short file under the key's name.
  std::string tmp = fs::join(dir, "." + std::string(kKeyFileName) + unique_name(".tmp-"));
  // Not the project's disk: the user's journal key in ~/.veltrix.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // O_EXCL and O_NOFOLLOW make the open fail, instead of reusing a file or following a link
  // already at the temporary name; mode 0600 leaves the key readable by its owner only.
  if (fd < 0) return fs::os_error(errno);
  Status st = fs::write_all(fd, std::string_view(reinterpret_cast<const char*>(key), sizeof key));
  sodium_memzero(key, sizeof key);
  // The bytes are flushed before the link, so the key's name never points at unwritten data after
  // a crash. The first error is kept over later ones from fsync or close.
  if (st.ok() && ::fsync(fd) != 0) st = fs::os_error(errno);
  if (::close(fd) != 0 && st.ok()) st = fs::os_error(errno);
  // link(2) never replaces a key another process made meanwhile; then that one is the key.
  // Not the project's disk: the user's journal key in ~/.veltrix.
  if (st.ok() && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) st = fs::os_error(errno);
  // Not the project's disk: the user's journal key in ~/.veltrix.
  ::unlink(tmp.c_str());
  // Syncing the folder makes the new name last across a crash; a failure of this sync is not
  // reported.
  if (st.ok()) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      (void)::fsync(dfd);
      ::close(dfd);
    }
  }
  return st;
}

// The user's journal key, made on first use.
Result<std::string> user_key() {
  // Every failure becomes an error saying what is missing. begin calls this before it makes any
  // folder, so a missing key stops an operation before it writes anything.
  if (!sodium_ready()) return make_error("The journal key cannot be used: the crypto library did not start");
  std::string home = fs::home_dir();
  if (home.empty()) return make_error("There is no home folder to keep the journal key in");
  std::string dir = fs::join(home, ".veltrix"), path = key_path();
  // The key is made only when no name exists, then always read back from disk, so a key another
  // process linked in first is the one used.
  if (!fs::lexists(path))
    if (auto made = make_key(dir, path); !made.ok())
      return make_error("Failed to make the journal key " + path + ": " + made.error());
  auto bytes = fs::read_bytes(path);
  if (!bytes.ok()) return make_error("Failed to read the journal key " + path + ": " + bytes.error());
  // A file of any other length, empty included, is refused rather than used as a key.
  if (bytes->size() != crypto_auth_KEYBYTES)
    return make_error("The journal key " + path + " is damaged: it holds " + std::to_string(bytes->size()) +
                      " bytes, not " + std::to_string(crypto_auth_KEYBYTES));
  return bytes;
}

// libsodium's crypto_auth tag over the exact bytes of body, written as hex; any change to one byte
// of the text gives another seal.
std::string seal_of(const std::string& key, std::string_view body) {
  unsigned char tag[crypto_auth_BYTES];
  crypto_auth(tag, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
              reinterpret_cast<const unsigned char*>(key.data()));
  return to_hex(tag, sizeof tag);
}

// v1 is the earlier form: it records folder_inode and has no start member, while the current form
// carries start (null when no record was backed up). The folder paths are rebuilt from the ids, so
// a file whose paths differ cannot match the re-rendered text in load.
json::Json journal_json(const std::string& project, const Journal& j, bool v1, uint64_t folder_inode) {
  json::Json specs = json::Json::array();
  for (const auto& e : j.specs) specs.push_back(entry_json(e));
  json::Json out = {{"format", v1 ? kFormatV1 : kFormat}, {"change", j.change_id}, {"archive_name", j.archive_name}};
  if (v1) out["folder_inode"] = folder_inode;
  out["change_folder"] = rel(project, change_dir(project, j.change_id));
  out["archived_folder"] = rel(project, archived_dir(project, j.archive_name));
  out["archive_staging"] = rel(project, archive_staging(project, j.archive_name));
  out["unarchive_staging"] = rel(project, unarchive_staging(project, j.change_id));
  out["start_record"] = rel(project, start_commit_record_path(project, j.change_id));
  if (!v1)
    out["start"] = j.start_before ? json::Json{{"backup", kStartBackup}, {"before", *j.start_before}} : json::Json();
  out["tasks"] = j.tasks ? entry_json(*j.tasks) : json::Json();
  out["specs"] = specs;
  return out;
}

// The journal's text: every member, then the seal over the text of all of them, which only this
// user's key makes. The paths are the project's own, relative, so a copy of the project is
// sealed the same.
std::string encode(const std::string& project, const Journal& j, const std::string& key) {
  // The seal is taken over the pretty text without a seal member, then added and the whole
  // rendered again; load repeats these steps to check it.
  json::Json out = journal_json(project, j, false, 0);
  out["seal"] = seal_of(key, json::pretty(out));
  return json::pretty(out);
}

// A SHA-256 digest as digest_of writes it: exactly 64 lowercase hex characters.
bool is_digest(const json::Json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Every path in an entry must be the one this app would have written for it.
Result<Entry> decode_entry(const json::Json& v, const std::string& change_id, bool tasks) {
  auto bad = [](const std::string& why) { return make_error("an entry " + why); };
  if (!v.is_object()) return bad("is not an object");
  // capability, path and written must all be strings; a tasks entry carries an empty capability.
  for (const char* key : {"capability", "path", "written"})
    if (!v.contains(key) || !v[key].is_string()) return bad(std::string("has no ") + key);
  if (!is_digest(v["written"])) return bad("has no digest of what was written");
  Entry e;
  e.capability = v["capability"].get<std::string>();
  e.path = v["path"].get<std::string>();
  e.written = v["written"].get<std::string>();
  std::string backup_name;
  // A tasks entry may name only the change's own tasks.md, with "tasks.md" as its backup; a spec
  // entry only its capability's spec.md, backed up under specs/<capability>/spec.md. Every backup
  // put_back reads therefore lies inside the journal folder.
  if (tasks) {
    if (!e.capability.empty() || e.path != "openspec/changes/" + change_id + "/tasks.md")
      return bad("names a tasks file elsewhere");
    backup_name = "tasks.md";
  } else {
    if (!is_plain_component(e.capability) || e.path != spec_rel(e.capability)) return bad("names a file elsewhere");
    backup_name = "specs/" + e.capability + "/spec.md";
  }
  const auto& backup = v.contains("backup") ? v["backup"] : json::Json();
  const auto& before = v.contains("before") ? v["before"] : json::Json();
  // Both absent means the archive created the file, so putting it back means removing it.
  if (backup.is_null() != before.is_null()) return bad("has a backup without its digest");
  if (!backup.is_null()) {
    if (!backup.is_string() || backup.get<std::string>() != backup_name || !is_digest(before))
      return bad("names a backup elsewhere");
    e.backup = backup_name;
    e.before = before.get<std::string>();
  }
  if (v.contains("made_dirs")) {
    if (!v["made_dirs"].is_array()) return bad("has no list of folders");
    for (const auto& d : v["made_dirs"]) {
      if (!d.is_string()) return bad("has a folder that is no text");
      std::string dir = d.get<std::string>();
      // A spec entry may list only the two folders a new spec can need, and a tasks entry none;
      // tidy walks them from last to first.
      if (tasks || (dir != "openspec/specs" && dir != "openspec/specs/" + e.capability))
        return bad("names a folder elsewhere");
      e.made_dirs.push_back(std::move(dir));
    }
  }
  return e;
}

// The leftovers of an atomic write of `path` that was stopped before its rename.
void remove_temp_files(const confine::Disk& disk, const std::string& path) {
  // For spec.md this matches ".spec.md.tmp-…" beside it. Folders with that prefix are left alone,
  // and a folder that cannot be listed ends the cleanup quietly.
  std::string dir = fs::parent(path), prefix = "." + fs::file_name(path) + ".tmp-";
  auto names = fs::list_dir(dir);
  if (!names.ok()) return;
  for (const auto& n : *names) {
    std::string p = fs::join(dir, n);
    if (text::starts_with(n, prefix) && !fs::is_dir(p)) (void)disk.remove_file(p);
  }
}

// After an entry is back as it was: no temporary file beside it, no folder made for it.
// Answers the first folder that could not be removed.
Status tidy(const confine::Disk& disk, const Entry& e) {
  // made_dirs runs last to first so a capability folder goes before the folder holding it. Only
  // empty ones are removed, leaving any the user filled since, and the loop keeps going after a
  // failure.
  std::string path = disk.path(e.path);
  remove_temp_files(disk, path);
  Status result;
  for (auto it = e.made_dirs.rbegin(); it != e.made_dirs.rend(); ++it) {
    std::string dir = disk.path(*it);
    auto names = fs::list_dir(dir);
    if (names.ok() && names->empty())
      if (auto st = disk.remove_empty_dir(dir); !st.ok() && result.ok()) result = std::move(st);
  }
  return result;
}

// Puts back the text an entry had before the archive (or removes the file it created).
Status put_back(const confine::Disk& disk, const std::string& folder, const Entry& e) {
  // The backup's digest must equal the recorded one before it is written, so an altered backup is
  // never written over the user's file.
  std::string path = disk.path(e.path);
  if (e.backup) {
    auto bytes = fs::read_bytes(fs::join(folder, *e.backup));
    if (!bytes.ok()) return make_error("its backup cannot be read: " + bytes.error());
    if (digest_of(*bytes) != *e.before) return make_error("its backup is not the one recorded");
    VELTRIX_TRY(disk.create_dirs(fs::parent(path)));
    VELTRIX_TRY(disk.write(path, *bytes));
  } else {
    VELTRIX_TRY(disk.remove_file(path));
  }
  return ok_status();
}

// Spec entries are named by capability, the tasks entry, whose capability is empty, by its path.
std::string name_of(const Entry& e) { return e.capability.empty() ? e.path : e.capability; }

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// Drops a journal folder: renamed out of the way first, so a stop half-way through the removal
// never leaves a journal whose backups are partly gone.
Status drop(const confine::Disk& disk, const std::string& folder) {
  // The trash folder sits in the journal root under a .trash- name, so recover finishes the
  // removal if this one is stopped.
  std::string trash = fs::join(disk.path(kJournalRoot), unique_name(".trash-"));
  VELTRIX_TRY(disk.rename(folder, trash));
  return disk.remove_all(trash);
}

// Puts the entries back to their earlier texts, each only when it is exactly as written; the
// others are named in `kept`. With `failed`, one the disk failed to put back goes there instead.
void put_back_all(const confine::Disk& disk, const std::string& folder, const std::vector<const Entry*>& entries,
                  std::vector<std::string>& kept, std::vector<std::string>* failed = nullptr) {
  // state_of decides each entry: changed is kept and named; written is put back; original needs no
  // write. Written and original entries then get tidied, so a created spec still as written is
  // removed, then its made folders if empty. A failed tidy is reported only when `failed` is
  // given.
  for (const Entry* e : entries) {
    State state = state_of(*e, folder, disk.root());
    if (state == State::changed) {
      kept.push_back(name_of(*e));
      continue;
    }
    if (state == State::written)
      if (auto st = put_back(disk, folder, *e); !st.ok()) {
        (failed ? *failed : kept).push_back(name_of(*e) + " (" + st.error() + ")");
        continue;
      }
    // A folder made for a created spec and left behind would show a capability that is gone.
    if (auto st = tidy(disk, *e); !st.ok() && failed) failed->push_back(name_of(*e) + " (" + st.error() + ")");
  }
}

// The start-commit record the archive removed, back where nothing took its place, so the change
// keeps the commit it started at. One found there already stays, unless it holds the same text.
void put_back_start_record(const confine::Disk& disk, const std::string& folder, const Journal& j,
                           std::vector<std::string>& kept, std::vector<std::string>& failed) {
  // Nothing to do when the archive found no start record to back up.
  if (!j.start_before) return;
  std::string path = start_commit_record_path(disk.root(), j.change_id);
  std::string name = rel(disk.root(), path);
  auto backup = fs::read_bytes(fs::join(folder, kStartBackup));
  if (!backup.ok()) return kept.push_back(name + " (its backup cannot be read: " + backup.error() + ")");
  if (digest_of(*backup) != *j.start_before) return kept.push_back(name + " (its backup is not the one recorded)");
  // A write of it that a stop cut short leaves its temporary file beside it.
  remove_temp_files(disk, path);
  // A record already there stays as it is; it counts as kept only when it cannot be read or its
  // text differs from the backup.
  if (fs::lexists(path)) {
    auto now = fs::read_bytes(path);
    if (!now.ok() || digest_of(*now) != *j.start_before) kept.push_back(name);
    return;
  }
  Status st = disk.create_dirs(fs::parent(path));
  if (st.ok()) st = disk.write(path, *backup);
  if (!st.ok()) failed.push_back(name + " (" + st.error() + ")");
}

// Ends a recovery that left something undone: the journal and its snapshot are kept aside.
std::string leave_aside(const confine::Disk& disk, const std::string& folder, const std::string& reason,
                        const std::string& what) {
  // The whole journal folder moves, backups included, so they are not lost with what was left
  // undone.
  auto dest = set_aside(disk, folder, reason);
  if (!dest.ok()) return what + "; setting its journal " + folder + " aside failed: " + dest.error();
  return what + "; its journal and snapshot are set aside in " + *dest;
}

Warnings recover_one(const confine::Disk& disk, Operation op, const std::string& folder) {
  const std::string& p = disk.root();
  // open, not load, so a journal in the earlier form is resealed in place before recovery relies
  // on it.
  auto j = open(disk, folder);
  if (!j.ok())
    return {leave_aside(disk, folder, "unrecognised",
                        folder + " is no journal this app finished writing (" + j.error() +
                            "); nothing was restored or removed from it")};
  std::string change = change_dir(p, j->change_id), archived = archived_dir(p, j->archive_name);
  bool at_change = fs::lexists(change), at_archive = fs::lexists(archived);
  std::string label = std::string("The interrupted ") + op_name(op) + " '" + j->archive_name + "'";
  // Archive: an archived folder means the move into place happened, so it is finished; otherwise a
  // change folder means it is rolled back. Unarchive: archived without a change folder means the
  // move had not happened, so it is cancelled; a change folder means it is finished. Neither
  // folder: the journal is set aside untouched.
  if (op == Operation::archive) {
    if (at_archive) return finish_archive(disk, folder, *j);
    if (at_change) return roll_back_archive(disk, folder, *j);
  } else {
    if (at_archive && !at_change) {
      if (auto st = cancel_unarchive(disk, folder, *j); !st.ok())
        return {leave_aside(disk, folder, "not-finished", label + " could not be undone: " + st.error())};
      return {};
    }
    if (at_change) return finish_unarchive(disk, folder, *j);
  }
  return {leave_aside(disk, folder, "not-finished",
                      label + " was left as it is: neither " + change + " nor " + archived + " exists")};
}

}  // namespace

std::string digest_of(std::string_view bytes) {
  (void)sodium_ready();
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return to_hex(hash, sizeof hash);
}

// Kept under the user's home, outside every project, so one key seals the journals of all projects
// this user runs.
std::string key_path() { return fs::join(fs::join(fs::home_dir(), ".veltrix"), kKeyFileName); }

std::string change_dir(const std::string& p, const std::string& id) { return fs::join(p, "openspec/changes/" + id); }
std::string archive_dir(const std::string& p) { return fs::join(p, "openspec/changes/archive"); }
std::string archived_dir(const std::string& p, const std::string& name) { return fs::join(archive_dir(p), name); }
std::string specs_root(const std::string& p) { return fs::join(p, "openspec/specs"); }
std::string snapshots_root(const std::string& p) { return fs::join(p, ".veltrix/snapshots"); }
std::string snapshot_dir(const std::string& p, const std::string& name) { return fs::join(snapshots_root(p), name); }
// For project p: <p>/.veltrix/journal/archive/<name> or <p>/.veltrix/journal/unarchive/<name>.
std::string in_progress_dir(const std::string& p, Operation op, const std::string& name) {
  return fs::join(fs::join(fs::join(p, kJournalRoot), op_name(op)), name);
}

Result<Journal> load(const std::string& folder, const std::string& project) {
  std::string file = fs::join(folder, kFileName);
  if (!fs::lexists(file)) return make_error("it has no " + std::string(kFileName));
  auto text = fs::read_text(file);
  if (!text.ok()) return make_error(text.error());
  auto v = json::parse(*text);
  if (!v.ok()) return make_error(v.error());
  if (!v->is_object() || !v->contains("format")) return make_error("unknown form");
  // Two forms are accepted: kFormatV1, proved by the folder's inode, and kFormat, proved by the
  // seal.
  bool v1 = (*v)["format"] == kFormatV1;
  if (!v1 && (*v)["format"] != kFormat) return make_error("unknown form");
  for (const char* key : {"change", "archive_name"})
    if (!v->contains(key) || !(*v)[key].is_string()) return make_error(std::string("no ") + key);
  Journal j;
  j.change_id = (*v)["change"].get<std::string>();
  j.archive_name = (*v)["archive_name"].get<std::string>();
  // The archive name must give back the change id through restored_change_id, so a journal cannot
  // pair a change with another change's archived folder.
  if (!is_valid_change_id(j.change_id) || !is_valid_archived_id(j.archive_name) ||
      restored_change_id(j.archive_name) != j.change_id)
    return make_error("names another change");
  // The journal folder is named after the archive name; a journal renamed into another folder is
  // refused.
  if (fs::file_name(folder) != j.archive_name) return make_error("belongs to another folder");
  uint64_t folder_inode = 0;
  if (v1) {
    // The earlier form proves only that it was written in this very folder.
    if (!v->contains("folder_inode") || !(*v)["folder_inode"].is_number_unsigned() ||
        (*v)["folder_inode"].get<uint64_t>() != inode_of(folder))
      return make_error("it was not written in this folder");
    folder_inode = (*v)["folder_inode"].get<uint64_t>();
    j.legacy = true;
  } else {
    if (!v->contains("seal") || !(*v)["seal"].is_string()) return make_error("it is not sealed");
    const auto& start = v->contains("start") ? (*v)["start"] : json::Json();
    if (!start.is_null()) {
      if (!start.is_object() || !start.contains("backup") || start["backup"] != kStartBackup ||
          !start.contains("before") || !is_digest(start["before"]))
        return make_error("names a start record elsewhere");
      j.start_before = start["before"].get<std::string>();
    }
  }
  if (!v->contains("specs") || !(*v)["specs"].is_array()) return make_error("no list of specs");
  for (const auto& e : (*v)["specs"]) {
    auto entry = decode_entry(e, j.change_id, false);
    if (!entry.ok()) return std::move(entry).take_error();
    j.specs.push_back(std::move(*entry));
  }
  if (v->contains("tasks") && !(*v)["tasks"].is_null()) {
    auto entry = decode_entry((*v)["tasks"], j.change_id, true);
    if (!entry.ok()) return std::move(entry).take_error();
    j.tasks = std::move(*entry);
  }
  // Written last and whole, so a journal in another form than this app writes is no journal.
  if (v1) {
    // The earlier form is re-rendered with the inode it records and compared whole.
    if (json::pretty(journal_json(project, j, true, folder_inode)) != *text) return make_error("unknown form");
    return j;
  }
  // The seal is recomputed from the decoded members, so an altered member or seal fails; the text
  // is then compared whole, so extra members or another layout fail as well.
  auto key = user_key();
  if (!key.ok()) return make_error(key.error());
  json::Json body = journal_json(project, j, false, 0);
  std::string expected_seal = seal_of(*key, json::pretty(body));
  if ((*v)["seal"].get<std::string>() != expected_seal) return make_error("it is not sealed with this user's key");
  body["seal"] = expected_seal;
  if (json::pretty(body) != *text) return make_error("unknown form");
  return j;
}

// A journal in the earlier form is rewritten in the sealed form on first open; later loads then
// check the seal, not the inode.
Result<Journal> open(const confine::Disk& disk, const std::string& folder) {
  auto j = load(folder, disk.root());
  if (!j.ok() || !j->legacy) return j;
  auto key = user_key();
  if (!key.ok()) return make_error(key.error());
  VELTRIX_TRY(disk.write(fs::join(folder, kFileName), encode(disk.root(), *j, *key)));
  j->legacy = false;
  return j;
}

// The order matters: the key is fetched before any folder is made, fill writes backups into the
// temporary folder, the journal file goes last, and the rename makes backups and journal appear
// together at target. Any failure after the temporary folder exists removes it again.
Result<std::string> begin(const confine::Disk& disk, Operation op, Journal& j,
                          const std::function<Status(const std::string& folder)>& fill) {
  const std::string& p = disk.root();
  std::string tmp = fs::join(disk.path(kJournalRoot), unique_name(".tmp-"));
  std::string target = in_progress_dir(p, op, j.archive_name);
  auto key = user_key();
  if (!key.ok()) return make_error("Failed to write " + fs::join(target, kFileName) + ": " + key.error());
  VELTRIX_TRY(disk.create_dirs(fs::parent(target)));
  VELTRIX_TRY(disk.create_dirs(tmp));
  auto failed = [&](Error e) -> Result<std::string> {
    (void)disk.remove_all(tmp);
    return e;
  };
  if (fill)
    if (auto st = fill(tmp); !st.ok()) return failed(std::move(st).take_error());
  if (auto st = disk.write(fs::join(tmp, kFileName), encode(p, j, *key)); !st.ok())
    return failed(make_error("Failed to write " + fs::join(target, kFileName) + ": " + st.error()));
  if (auto st = disk.rename(tmp, target); !st.ok()) return failed(std::move(st).take_error());
  return target;
}

// folder is not used. A missing file counts as changed when the entry has a backup (there was text
// before) and as original when the archive created it. Otherwise its digest decides; a read
// failure counts as changed, so nothing unreadable is overwritten.
State state_of(const Entry& e, const std::string& folder, const std::string& project) {
  (void)folder;
  std::string path = fs::join(project, e.path);
  if (!fs::lexists(path)) return e.backup ? State::changed : State::original;
  auto bytes = fs::read_bytes(path);
  if (!bytes.ok()) return State::changed;
  std::string d = digest_of(*bytes);
  if (d == e.written) return State::written;
  if (e.before && d == *e.before) return State::original;
  return State::changed;
}

// The staging copy is removed first; specs are then put back from last to first, followed by
// tasks.
Warnings roll_back_archive(const confine::Disk& disk, const std::string& folder, const Journal& j) {
  const std::string& p = disk.root();
  std::string staging = archive_staging(p, j.archive_name);
  if (fs::lexists(staging)) (void)disk.remove_all(staging);
  std::vector<const Entry*> entries;
  for (auto it = j.specs.rbegin(); it != j.specs.rend(); ++it) entries.push_back(&*it);
  if (j.tasks) entries.push_back(&*j.tasks);
  std::vector<std::string> kept;
  put_back_all(disk, folder, entries, kept);
  // When a file was changed since, the journal is set aside, keeping the backups that could
  // restore it, instead of dropped.
  if (!kept.empty())
    return {
        leave_aside(disk, folder, "not-undone",
                    "The interrupted archive '" + j.archive_name +
                        "' was undone, but these files were changed since and are kept as they are: " + joined(kept))};
  if (auto st = drop(disk, folder); !st.ok())
    return {"The interrupted archive '" + j.archive_name + "' was undone, but its journal " + folder +
            " could not be removed: " + st.error()};
  return {};
}

Warnings finish_archive(const confine::Disk& disk, const std::string& folder, const Journal& j) {
  const std::string& p = disk.root();
  std::string change = change_dir(p, j.change_id), archived = archived_dir(p, j.archive_name);
  std::string label = "The interrupted archive '" + j.archive_name + "'";
  if (fs::lexists(change)) {
    // What is left of the source after its copy was renamed into place.
    if (!fs::tree_within(change, archived))
      return {leave_aside(disk, folder, "not-finished",
                          label + " was left as it is: " + change + " and " + archived + " both exist and differ")};
    if (auto st = disk.remove_all(change); !st.ok())
      return {label + " is not finished: removing " + change + " failed: " + st.error()};
  }
  (void)disk.remove_file(start_commit_record_path(p, j.change_id));
  // With only_move() the journal is dropped; otherwise the journal folder, with its backups, is
  // renamed to become the archive's snapshot.
  if (j.only_move()) {
    if (auto st = drop(disk, folder); !st.ok())
      return {label + " is finished, but its journal " + folder + " could not be removed: " + st.error()};
    return {};
  }
  Warnings out;
  std::string snapshot = snapshot_dir(p, j.archive_name);
  // A snapshot already under that name is set aside first so the rename has a free target; its
  // outcome only adds a warning.
  if (fs::lexists(snapshot)) {
    auto dest = set_aside(disk, snapshot, "replaced");
    if (dest.ok()) out.push_back("An older snapshot " + snapshot + " is set aside in " + *dest);
    else out.push_back("An older snapshot " + snapshot + " could not be set aside: " + dest.error());
  }
  Status st = disk.create_dirs(snapshots_root(p));
  if (st.ok()) st = disk.rename(folder, snapshot);
  if (!st.ok()) out.push_back(label + " is finished, but its snapshot could not be put in place: " + st.error());
  return out;
}

Warnings finish_unarchive(const confine::Disk& disk, const std::string& folder, const Journal& j) {
  const std::string& p = disk.root();
  std::string change = change_dir(p, j.change_id), archived = archived_dir(p, j.archive_name);
  std::string label = "The unarchive '" + j.archive_name + "'";
  if (fs::lexists(archived)) {
    // Mirrors finish_archive: what is left of the archived folder must lie within the restored
    // change before it is removed.
    if (!fs::tree_within(archived, change))
      return {leave_aside(disk, folder, "not-finished",
                          label + " was left as it is: " + change + " and " + archived + " both exist and differ")};
    if (auto st = disk.remove_all(archived); !st.ok())
      return {label + " is not finished: removing " + archived + " failed: " + st.error()};
  }
  // Specs are put back in journal order; files the disk failed to write go to `failed`, files the
  // user changed to `kept`.
  std::vector<const Entry*> entries;
  for (const auto& e : j.specs) entries.push_back(&e);
  // The tasks the archive ticked are in the change folder again, where the entry names them.
  if (j.tasks) entries.push_back(&*j.tasks);
  std::vector<std::string> kept, failed;
  put_back_all(disk, folder, entries, kept, &failed);
  put_back_start_record(disk, folder, j, kept, failed);
  // A file the disk failed to put back was not changed by the user: the journal stays, for the
  // next recovery to finish by the same rule.
  if (!failed.empty())
    return {label + " is not finished: putting back " + joined(failed) +
            " failed; the next archive or unarchive finishes it"};
  if (!kept.empty())
    return {leave_aside(
        disk, folder, "not-finished",
        label + " is finished, but these files were changed since and are kept as they are: " + joined(kept))};
  if (auto st = drop(disk, folder); !st.ok())
    return {label + " is finished, but its journal " + folder + " could not be removed: " + st.error()};
  return {};
}

// Removes the half-made copy, then returns the journal folder to its snapshot place, setting aside
// any snapshot already there. Each step's failure stops the cancel and is returned; recover_one
// then sets the journal aside.
Status cancel_unarchive(const confine::Disk& disk, const std::string& folder, const Journal& j) {
  const std::string& p = disk.root();
  std::string staging = unarchive_staging(p, j.change_id);
  if (fs::lexists(staging)) VELTRIX_TRY(disk.remove_all(staging));
  if (j.only_move()) return drop(disk, folder);
  std::string snapshot = snapshot_dir(p, j.archive_name);
  if (fs::lexists(snapshot)) VELTRIX_TRY(set_aside(disk, snapshot, "replaced"));
  VELTRIX_TRY(disk.create_dirs(snapshots_root(p)));
  return disk.rename(folder, snapshot);
}

// Tries <set-aside root>/<reason>/<name>, then <reason>-2, <reason>-3 and so on: a second folder x
// set aside as "replaced" lands in replaced-2/x. The loop ends only at a free slot or a failed
// create or rename.
Result<std::string> set_aside(const confine::Disk& disk, const std::string& folder, const std::string& reason) {
  std::string root = disk.path(kSetAsideRoot);
  for (int n = 1;; ++n) {
    std::string dir = fs::join(root, n == 1 ? reason : reason + "-" + std::to_string(n));
    std::string dest = fs::join(dir, fs::file_name(folder));
    if (fs::lexists(dest)) continue;
    VELTRIX_TRY(disk.create_dirs(dir));
    VELTRIX_TRY(disk.rename(folder, dest));
    return dest;
  }
}

// Lets a command fail before it changes anything when no key can be made or read.
Status key_available() {
  auto key = user_key();
  if (!key.ok()) return std::move(key).take_error();
  return ok_status();
}

Warnings recover(const confine::Disk& disk) {
  // A link in place of one of the app's folders would turn the moves and removals below against
  // whatever it points to: nothing is touched then, and the refusal says which one it is.
  if (auto own = check_own_folders(disk.root()); !own.ok()) return {own.error()};
  Warnings out;
  std::string root = disk.path(kJournalRoot);
  // No journal root means no operation was ever interrupted here.
  if (!fs::lexists(root)) return out;
  // A folder it cannot list may hold an interrupted operation: that is said, not passed over.
  auto unlisted = [&](const std::string& path, const std::string& why) {
    out.push_back("Failed to read " + path + ": " + why +
                  "; no interrupted archive or unarchive in it was finished or undone");
  };
  auto names = fs::list_dir(root);
  if (!names.ok()) {
    unlisted(root, names.error());
    return out;
  }
  auto left_as_link = [&](const std::string& path) {
    out.push_back(path +
                  " is a symbolic link; it was not followed, moved or removed, and nothing was restored from it");
  };
  // Per name in the root: links are reported and left, leftovers removed, the two operation
  // folders recovered journal by journal, anything else set aside.
  for (const auto& name : *names) {
    std::string path = fs::join(root, name);
    if (fs::is_link(path)) {
      left_as_link(path);
      continue;
    }
    if (text::starts_with(name, ".tmp-") || text::starts_with(name, ".trash-")) {
      // A journal not yet in place (nothing was changed for it), or one being dropped.
      if (auto st = disk.remove_all(path); !st.ok())
        out.push_back("Failed to remove " + path +
                      ", a journal never put in place or one being dropped: " + st.error());
      continue;
    }
    std::optional<Operation> op;
    if (name == "archive") op = Operation::archive;
    if (name == "unarchive") op = Operation::unarchive;
    if (!op || !fs::is_dir(path)) {
      std::string what = path + " is no journal this app wrote; nothing was restored or removed from it, and ";
      if (auto dest = set_aside(disk, path, "unrecognised"); dest.ok())
        out.push_back(what + "it is set aside in " + *dest);
      else out.push_back(what + "setting it aside failed: " + dest.error());
      continue;
    }
    auto ops = fs::list_dir(path);
    if (!ops.ok()) {
      unlisted(path, ops.error());
      continue;
    }
    for (const auto& n : *ops) {
      std::string folder = fs::join(path, n);
      if (fs::is_link(folder)) {
        left_as_link(folder);
        continue;
      }
      // Each journal's warnings are appended in listing order; trouble with one journal does not
      // stop the others.
      auto w = recover_one(disk, *op, folder);
      out.insert(out.end(), w.begin(), w.end());
    }
  }
  return out;
}

}  // namespace veltrix::commands::project::journal
