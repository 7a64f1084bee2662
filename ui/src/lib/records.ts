// Every record the native side answers with, in one place (snake_case keys, as sent). The
// command map in commands.ts names which command answers with which.

export interface ProjectInfo {
  path: string;
  name: string;
  has_openspec: boolean;
  specs_count: number;
  changes_count: number;
  archived_count: number;
  frontmatter_updated: boolean;
}

export interface SpecInfo {
  id: string;
  path: string;
  name: string;
  modified: number | null;
  /** Requirements its spec.md holds, as the archive's merge reads them. */
  requirements: number;
}

export interface ChangeInfo {
  id: string;
  path: string;
  name: string;
  modified: number | null;
  has_proposal: boolean;
  has_tasks: boolean;
  tasks_total: number;
  tasks_done: number;
}

export interface ArchivedInfo {
  id: string;
  path: string;
  name: string;
  archived_at: number | null;
  has_tasks: boolean;
  tasks_total: number;
  tasks_done: number;
}

export interface TodoItem {
  id: string;
  text: string;
  completed: boolean;
  created_at: number;
  order: number;
}

export interface RecentProject {
  path: string;
  name: string | null;
  starred: boolean;
  last_opened_at: string;
}

export interface AgentInfo {
  id: string;
  name: string;
  description: string;
  installed: boolean;
  recommended: boolean;
  global: boolean;
  /** Installed in Veltrix's own layout (its root instruction file or command files). */
  by_veltrix: boolean;
  /** Installed in the outside openspec tool's layout. */
  by_openspec: boolean;
}

/** Files an agent command found in place that Veltrix did not write: kept as they are. */
export interface AgentsAdded {
  kept: string[];
}

export interface OutsideFilesLeft {
  agent: string;
  files: string[];
}

/** `code` is "installed_by_openspec" when the openspec tool's files of a removed agent stay. */
export interface AgentsRemoved {
  code: string | null;
  kept: string[];
  openspec_files: OutsideFilesLeft[];
}

/** The answer of set-up, upgrade and skill refresh; `openspec_skills` names the agents whose
 *  skills the openspec tool keeps, for which none were written. */
export interface SkillsSetUp {
  kept: string[];
  openspec_skills: string[];
}

export interface OpenspecCliStatus {
  installed: boolean;
  version: string | null;
  meets_minimum: boolean;
  minimum_version: string;
}

export interface CliStatus {
  is_installed: boolean;
  install_path: string;
  target_path: string;
  path_contains_local_bin: boolean;
  is_dev: boolean;
  platform: string;
  command_on_path: string | null;
}

export interface CliCommandResult {
  status: CliStatus;
  message_code: string | null;
}

export type SearchDbStatus = 'idle' | 'initializing' | 'ready' | 'error';

export interface SearchHit {
  file_path: string;
  file_name: string;
  category: string;
  line_number: number;
  line_content: string;
  context_before?: string[];
  context_after?: string[];
}

// ---- delta specs, validation and archiving ----

export interface RequirementBlock {
  header_line: string;
  name: string;
  raw: string;
}

export interface DeltaPlan {
  added: RequirementBlock[];
  modified: RequirementBlock[];
  removed: string[];
  renamed: { from: string; to: string }[];
}

export interface DeltaSpecInfo {
  capability: string;
  path: string;
  content: string;
  plan: DeltaPlan;
}

export interface ChangeValidateResult {
  is_valid: boolean;
  errors: string[];
  warnings: string[];
}

export interface DeltaSpecValidationResult {
  is_valid: boolean;
  errors: string[];
  has_content: boolean;
}

export interface SpecUpdateInfo {
  capability: string;
  exists: boolean;
  added: number;
  modified: number;
  removed: number;
  renamed: number;
}

/** A piece of delta text the archive would leave unapplied, or of a main spec it would remove
 *  though the delta does not name it. */
export interface UnappliedText {
  capability: string;
  requirement: string | null;
  scenario: string | null;
  reason: string;
}

export interface ArchivePreview {
  change_id: string;
  spec_updates: SpecUpdateInfo[];
  incomplete_tasks: number;
  warnings: string[];
  has_delta_specs: boolean;
  unapplied: UnappliedText[];
}

export type RequirementDiffKind = 'added' | 'modified' | 'removed' | 'renamed';

/** One requirement as the archive would leave it: `before` as the main spec has it now, `after`
 *  as the archive would write it (without the trace block it stamps). */
export interface RequirementDiff {
  kind: RequirementDiffKind;
  name: string;
  from: string | null;
  before: string | null;
  after: string | null;
}

export interface CapabilityDiff {
  capability: string;
  exists: boolean;
  requirements: RequirementDiff[];
  warnings: string[];
  refusals: string[];
}

export interface ChangeDiff {
  change_id: string;
  capabilities: CapabilityDiff[];
  warnings: string[];
  unapplied: UnappliedText[];
}

export interface ArchiveResult {
  archived_id: string;
  applied_specs: string[];
  snapshot_created: boolean;
  total_added: number;
  total_modified: number;
  total_removed: number;
  total_renamed: number;
  /** What the recovery run before the archive had to say; absent when it had nothing. */
  warnings?: string[];
}

// ---- spec traces ----

export interface TraceBlock {
  source: string;
  updated: string;
  code: string[];
  tests: string[];
}

export interface TraceInfo {
  requirement: string;
  traces: TraceBlock[];
}

// ---- the shell ----

/** The shell's handle of an offered update. */
export interface ShellUpdate {
  rid: number;
  version: string;
  current_version: string;
  notes: string;
  pub_date: string;
}

/** A message of the shell's download-and-install channel. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface FileFilter {
  name: string;
  extensions: string[];
}
