// The records the stores hold; declared once, with every other native answer, in records.ts.
export type {
  AgentInfo,
  ArchivedInfo,
  ChangeInfo,
  CliCommandResult,
  CliStatus,
  OpenspecCliStatus,
  ProjectInfo,
  RecentProject,
  SearchDbStatus,
  SpecInfo,
  TodoItem
} from '../records';
