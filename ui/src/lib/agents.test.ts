import { describe, expect, it } from 'vitest';
import { agentName, installedBy, keptNotices } from './agents';
import { translator } from './i18n';
import type { AgentInfo } from './records';

const info = (over: Partial<AgentInfo>): AgentInfo => ({
  id: 'claude',
  name: 'Claude Code',
  description: 'Anthropic CLI',
  installed: true,
  recommended: true,
  global: false,
  by_veltrix: false,
  by_openspec: false,
  ...over
});

describe('agent notices', () => {
  const removal = {
    code: 'installed_by_openspec',
    kept: ['.cursorrules', '~/.codex/prompts/openspec-apply.md'],
    openspec_files: [
      { agent: 'windsurf', files: ['.devin/workflows/opsx-propose.md', '.devin/skills/openspec-explore/SKILL.md'] }
    ]
  };

  it.each([
    [
      'en',
      [
        'Windsurf stays installed by OpenSpec. The openspec tool cannot remove agents yet; delete these files to ' +
          'remove it: .devin/workflows/opsx-propose.md, .devin/skills/openspec-explore/SKILL.md',
        'Kept as they are, not written by Veltrix: .cursorrules, ~/.codex/prompts/openspec-apply.md'
      ],
      ['Skills for GitHub Copilot are kept up to date by the OpenSpec tool'],
      ['installed by Veltrix', 'installed by OpenSpec']
    ],
    [
      'zh-TW',
      [
        'Windsurf 仍由 OpenSpec 安裝。openspec 工具目前無法移除 Agents；如要移除，請刪除這些檔案：' +
          '.devin/workflows/opsx-propose.md、.devin/skills/openspec-explore/SKILL.md',
        '已保留原樣（並非 Veltrix 寫入）：.cursorrules、~/.codex/prompts/openspec-apply.md'
      ],
      ['GitHub Copilot 的 Skills 由 OpenSpec 工具保持更新'],
      ['由 Veltrix 安裝', '由 OpenSpec 安裝']
    ]
  ])('in %s', (code, removed, skills, by) => {
    const t = translator(code);
    expect(keptNotices(removal, t)).toEqual(removed);
    expect(keptNotices({ kept: [], openspec_skills: ['github-copilot'] }, t)).toEqual(skills);
    expect(installedBy(info({ by_veltrix: true, by_openspec: true }), t)).toEqual(by);
  });

  it('says nothing when nothing was left, and names an unknown agent by its id', () => {
    const t = translator('en');
    expect(keptNotices({ kept: [], openspec_skills: [], openspec_files: [] }, t)).toEqual([]);
    expect(installedBy(info({}), t)).toEqual([]);
    expect(agentName('someone-new')).toBe('someone-new');
    expect(agentName('amazon-q')).toBe('Amazon Q Developer');
  });
});
