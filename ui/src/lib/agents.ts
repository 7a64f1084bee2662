// The agents offered when OpenSpec is initialised, in the native registry's ids, names and groups,
// and the texts that say who installed an agent and what an agent command left as it was.
import type { Translate } from './i18n';
import type { AgentInfo, OutsideFilesLeft } from './records';

export interface AgentChoice {
  id: string;
  name: string;
  description: string;
}

export const RECOMMENDED_AGENTS: AgentChoice[] = [
  { id: 'antigravity', name: 'Antigravity', description: 'AI coding assistant' },
  { id: 'claude', name: 'Claude Code', description: 'Anthropic CLI' },
  { id: 'codex', name: 'Codex', description: 'OpenAI CLI' },
  { id: 'cursor', name: 'Cursor', description: 'AI-first editor' },
  { id: 'gemini', name: 'Gemini CLI', description: 'Google AI CLI' },
  { id: 'github-copilot', name: 'GitHub Copilot', description: 'GitHub AI' },
  { id: 'opencode', name: 'OpenCode', description: 'Open source AI' }
];

export const OTHER_AGENTS: AgentChoice[] = [
  { id: 'amazon-q', name: 'Amazon Q Developer', description: 'AWS AI assistant' },
  { id: 'auggie', name: 'Auggie (Augment CLI)', description: 'Augment Code CLI' },
  { id: 'cline', name: 'Cline', description: 'VS Code extension' },
  { id: 'codebuddy', name: 'CodeBuddy Code', description: 'CodeBuddy CLI' },
  { id: 'continue', name: 'Continue', description: 'VS Code / JetBrains' },
  { id: 'costrict', name: 'CoStrict', description: 'AI assistant' },
  { id: 'crush', name: 'Crush', description: 'AI coding tool' },
  { id: 'factory', name: 'Factory Droid', description: 'Factory AI' },
  { id: 'iflow', name: 'iFlow', description: 'AI workflow tool' },
  { id: 'kilocode', name: 'Kilo Code', description: 'AI coding assistant' },
  { id: 'qoder', name: 'Qoder (CLI)', description: 'Qoder CLI' },
  { id: 'qwen', name: 'Qwen Code', description: 'Alibaba AI' },
  { id: 'roocode', name: 'RooCode', description: 'AI assistant' },
  { id: 'windsurf', name: 'Windsurf', description: 'Codeium editor' }
];

/** An agent's display name by its id; the id itself for one the registry does not know. */
export function agentName(id: string): string {
  return [...RECOMMENDED_AGENTS, ...OTHER_AGENTS].find((a) => a.id === id)?.name ?? id;
}

/** Who set an installed agent up: Veltrix's layout, the openspec tool's, or both. */
export function installedBy(agent: AgentInfo, t: Translate): string[] {
  const by: string[] = [];
  if (agent.by_veltrix) by.push(t('agents.byVeltrix'));
  if (agent.by_openspec) by.push(t('agents.byOpenspec'));
  return by;
}

/** What an agent command left as it was, a sentence each: the openspec tool's files a removal
 *  left, the agents whose skills that tool keeps, and the files Veltrix did not write. */
export function keptNotices(
  answer: { kept: string[]; openspec_skills?: string[]; openspec_files?: OutsideFilesLeft[] },
  t: Translate
): string[] {
  const list = (items: string[]) => items.join(t('agents.listSeparator'));
  const notices = (answer.openspec_files ?? []).map((left) =>
    t('agents.installedByOpenspec', { agent: agentName(left.agent), files: list(left.files) })
  );
  for (const id of answer.openspec_skills ?? []) notices.push(t('agents.skillsByOpenspec', { agent: agentName(id) }));
  if (answer.kept.length > 0) notices.push(t('agents.keptFiles', { files: list(answer.kept) }));
  return notices;
}
