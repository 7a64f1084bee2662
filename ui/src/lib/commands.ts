// Every native command the interface calls: its argument keys (camelCase, as the native table
// reads them) and the record it answers with. `invoke` and the test bridge are typed by it.
import type {
  AgentInfo,
  AgentsAdded,
  AgentsRemoved,
  ArchivedInfo,
  ArchivePreview,
  ChangeDiff,
  ArchiveResult,
  ChangeInfo,
  ChangeValidateResult,
  CliCommandResult,
  CliStatus,
  DeltaSpecInfo,
  DownloadEvent,
  DeltaSpecValidationResult,
  FileFilter,
  OpenspecCliStatus,
  ProjectInfo,
  RecentProject,
  SearchHit,
  ShellUpdate,
  SkillsSetUp,
  SpecInfo,
  TodoItem,
  TraceInfo
} from './records';

type NoArgs = Record<string, never>;
type Cmd<A, R> = { args: A; answer: R };
type InProject<A extends object = object> = A & { projectPath: string };

export interface Commands {
  get_project_info: Cmd<{ path: string }, ProjectInfo>;
  list_specs: Cmd<InProject, SpecInfo[]>;
  list_changes: Cmd<InProject, ChangeInfo[]>;
  list_archived: Cmd<InProject, ArchivedInfo[]>;
  get_change_deltas: Cmd<{ changePath: string }, DeltaSpecInfo[]>;
  get_spec_traces: Cmd<{ specPath: string }, TraceInfo[]>;
  read_file: Cmd<{ filePath: string }, string>;
  write_file: Cmd<{ filePath: string; content: string; createFolders?: boolean }, null>;
  search_content: Cmd<InProject<{ query: string; scope: string | null }>, SearchHit[]>;
  read_config_context: Cmd<InProject, string>;
  write_config_context: Cmd<InProject<{ context: string }>, null>;
  validate_change_cmd: Cmd<InProject<{ changeId: string }>, ChangeValidateResult>;
  validate_delta_spec_content: Cmd<{ content: string }, DeltaSpecValidationResult>;
  preview_archive: Cmd<InProject<{ changeId: string }>, ArchivePreview>;
  get_change_diff: Cmd<InProject<{ changeId: string }>, ChangeDiff>;
  archive_change_full: Cmd<
    InProject<{ changeId: string; skipSpecs: boolean; markTasksComplete: boolean }>,
    ArchiveResult
  >;
  can_unarchive: Cmd<InProject<{ archivedId: string }>, boolean>;
  unarchive_change: Cmd<InProject<{ archivedId: string }>, string>;
  delete_change: Cmd<InProject<{ changeId: string }>, null>;
  delete_archived: Cmd<InProject<{ archivedId: string }>, null>;
  get_todos: Cmd<InProject, TodoItem[]>;
  save_todos: Cmd<InProject<{ todos: TodoItem[] }>, null>;
  load_recent_projects: Cmd<NoArgs, RecentProject[]>;
  save_recent_projects: Cmd<{ projects: RecentProject[] }, null>;
  update_recent_project: Cmd<{ path: string; name: string | null; starred: boolean | null }, null>;
  init_search_db: Cmd<InProject, null>;
  start_file_watcher: Cmd<InProject, null>;
  stop_file_watcher: Cmd<NoArgs, null>;
  list_installed_agents: Cmd<InProject, AgentInfo[]>;
  add_agents: Cmd<InProject<{ agents: string[] }>, AgentsAdded>;
  remove_agents: Cmd<InProject<{ agents: string[] }>, AgentsRemoved>;
  init_openspec: Cmd<InProject<{ tools: string[] }>, SkillsSetUp>;
  detect_legacy_openspec: Cmd<InProject, boolean>;
  migrate_to_opsx: Cmd<InProject<{ tools: string[] }>, SkillsSetUp>;
  refresh_openspec_skills: Cmd<InProject<{ tools: string[] }>, SkillsSetUp>;
  detect_openspec_cli: Cmd<NoArgs, OpenspecCliStatus>;
  export_openspec: Cmd<InProject<{ targetPath: string }>, null>;
  import_openspec: Cmd<InProject<{ zipPath: string }>, null>;
  get_default_export_filename: Cmd<InProject, string>;
  get_initial_project_path_cmd: Cmd<NoArgs, string | null>;
  get_cli_status: Cmd<NoArgs, CliStatus>;
  install_cli_command: Cmd<NoArgs, CliCommandResult>;
  uninstall_cli_command: Cmd<NoArgs, CliCommandResult>;
  open_url: Cmd<{ url: string }, null>;
  ping: Cmd<NoArgs, string>;

  // Answered by the shell itself.
  'shell:app_version': Cmd<NoArgs, string>;
  'shell:first_paint': Cmd<NoArgs, null>;
  'shell:open_dialog': Cmd<
    { directory?: boolean; multiple: boolean; filters?: FileFilter[]; title: string },
    string | string[] | null
  >;
  'shell:save_dialog': Cmd<{ defaultPath: string; filters: FileFilter[] }, string | null>;
  'shell:relaunch': Cmd<NoArgs, null>;
  'shell:set_badge_count': Cmd<{ count: number | null }, null>;
  'shell:start_dragging': Cmd<NoArgs, null>;
  'shell:toggle_maximize': Cmd<NoArgs, null>;
  'shell:update_check': Cmd<NoArgs, ShellUpdate | null>;
  'shell:update_configured': Cmd<NoArgs, boolean>;
  'shell:update_managed': Cmd<NoArgs, boolean>;
  'shell:update_download_and_install': Cmd<{ rid: number; channel: string }, null>;
}

export type CommandName = keyof Commands;
export type ArgsOf<N extends CommandName> = Commands[N]['args'];
export type AnswerOf<N extends CommandName> = Commands[N]['answer'];

/** The argument list of a call: commands without arguments may leave them out. */
export type ArgList<N extends CommandName> = NoArgs extends ArgsOf<N> ? [args?: ArgsOf<N>] : [args: ArgsOf<N>];

/** The events the native side sends, with their payloads. Download progress comes on a channel
 *  named per download. */
export interface Events {
  'search-db-ready': string;
  'open-project': string;
  'openspec-changed': unknown;
  [channel: `updater-download-${number}`]: DownloadEvent;
}
export type EventName = keyof Events;
