// The agents offered when OpenSpec is initialised, in the native registry's ids, names and groups.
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
