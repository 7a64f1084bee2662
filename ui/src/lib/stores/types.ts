// Records the native commands answer with (snake_case keys, as sent).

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
}

export interface CliCommandResult {
  status: CliStatus;
  message_code: string | null;
}

export type SearchDbStatus = 'idle' | 'initializing' | 'ready' | 'error';
