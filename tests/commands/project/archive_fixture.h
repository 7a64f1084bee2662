// Shared by the archive and delta tests: a real git repository in a temp folder holding a project with a
// change that touches an existing main spec and creates a new one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "test_tree.h"

namespace veltrix::commands::project::testing {

using veltrix::testing::TempTree;

constexpr const char* kAuthSpec =
    "# auth Specification\n\n## Purpose\nSign-in.\n\n## Requirements\n"
    "### Requirement: Password sign-in\nUsers SHALL sign in.\n\n#### Scenario: Ok\n- **WHEN** right\n- **THEN** in\n";
constexpr const char* kAuthDelta =
    "## ADDED Requirements\n### Requirement: Two-factor\nUsers SHALL enter a code.\n\n#### Scenario: Code\n- **WHEN** "
    "code\n- **THEN** in\n\n"
    "## MODIFIED Requirements\n### Requirement: Password sign-in\nUsers SHALL sign in with email.\n\n#### Scenario: "
    "Ok\n- **WHEN** right\n- **THEN** in\n";
constexpr const char* kBillingDelta =
    "## ADDED Requirements\n### Requirement: Invoice\nThe system SHALL send invoices.\n\n#### Scenario: Monthly\n- "
    "**WHEN** month ends\n- **THEN** sent\n";
constexpr const char* kDuplicateDelta = "## ADDED Requirements\n### Requirement: A\nx\n\n### Requirement: A\ny\n";

// A repository with one commit holding the main spec, and a change "add-2fa" touching auth
// (existing) and billing (new), with code and test files changed since. With a `sub` folder the
// project is that sub-folder of the repository.
struct Project {
  TempTree t;
  std::string base;
  std::string root;
  explicit Project(const std::string& sub = "") : base(sub.empty() ? "p" : "repo/" + sub), root(t.path(base)) {
    write("openspec/specs/auth/spec.md", kAuthSpec);
    write("src/login.ts", "old\n");
    std::string repo = sub.empty() ? root : t.path("repo");
    veltrix::testing::git(repo, {"init", "-q"});
    veltrix::testing::git(repo, {"add", "."});
    veltrix::testing::git(repo, {"commit", "-qm", "start"});
    write("openspec/changes/add-2fa/proposal.md", "# 2FA\n");
    write("openspec/changes/add-2fa/tasks.md", "- [ ] a\n* [ ] b\n+ [ ] c\n  - [ ] d\ntext - [ ] inside\n- [x] done\n");
    write("openspec/changes/add-2fa/specs/auth/spec.md", kAuthDelta);
    write("openspec/changes/add-2fa/specs/billing/spec.md", kBillingDelta);
    write("src/login.ts", "new\n");
    write("tests/login.test.ts", "test\n");
  }
  // Paths below the project root.
  std::string path(const std::string& rel) const { return root + "/" + rel; }
  std::string write(const std::string& rel, const std::string& bytes) const { return t.write(base + "/" + rel, bytes); }
  std::string read(const std::string& rel) const { return t.read(base + "/" + rel); }
  bool exists(const std::string& rel) const { return t.exists(base + "/" + rel); }
  std::string specs() const { return root + "/openspec/specs"; }
  std::string snapshot(const std::string& name) const { return root + "/.veltrix/snapshots/" + name; }
};

}  // namespace veltrix::commands::project::testing
