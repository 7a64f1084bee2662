import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { deferred, installFakeBridge, projectInfo, type FakeBridge } from '$lib/testing/fake-bridge';
import type { AgentInfo, CliStatus } from '$lib/records';

const { toastMock } = vi.hoisted(() => ({
  toastMock: { push: vi.fn(), success: vi.fn(), warning: vi.fn(), error: vi.fn() }
}));
vi.mock('$lib/notify', () => ({ toast: toastMock }));

import Page from './+page.svelte';
import { AppState } from '$lib/state/app';
import { appContext } from '$lib/state/context';
import { CREDITS } from '$lib/settings';

let fake: FakeBridge;
let app: AppState;
let consoleError: ReturnType<typeof vi.spyOn>;

const cli = (is_installed: boolean, command_on_path: string | null = null): CliStatus => ({
  is_installed,
  install_path: '/h/.local/bin/veltrix',
  target_path: '/app/veltrix',
  path_contains_local_bin: true,
  is_dev: false,
  platform: 'macos',
  command_on_path
});
const agent = (id: string, name: string, over: Partial<AgentInfo> = {}): AgentInfo => ({
  id,
  name,
  description: `${name} tool`,
  installed: false,
  recommended: true,
  global: false,
  by_veltrix: false,
  by_openspec: false,
  ...over
});
const registry = (): AgentInfo[] => [
  agent('claude', 'Claude Code', { installed: true }),
  agent('codex', 'Codex', { installed: true, global: true }),
  agent('cursor', 'Cursor'),
  agent('github-copilot', 'GitHub Copilot', { installed: true }),
  agent('cline', 'Cline', { recommended: false }),
  agent('windsurf', 'Windsurf', { recommended: false })
];
const q = <T extends Element = HTMLButtonElement>(sel: string) => document.querySelector<T>(sel);
const btn = (action: string) => q(`[data-action=${action}]`)!;

function openWith(over = {}) {
  app.project.currentProject = projectInfo('/p', over);
}

beforeEach(() => {
  fake = installFakeBridge({
    get_cli_status: () => cli(false),
    'shell:app_version': () => '1.1.2',
    list_installed_agents: () => registry()
  });
  app = new AppState(fake.bridge);
  app.theme.set('light');
  app.locale.set('en');
  toastMock.success.mockClear();
  toastMock.warning.mockClear();
  toastMock.error.mockClear();
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  consoleError.mockRestore();
  delete window.__VELTRIX__;
});

describe('Settings without a project', () => {
  it('offers themes, the shell command and the version, but no backup or agents', async () => {
    render(Page, { context: appContext(app) });
    await vi.waitFor(() => expect(q('[data-cli-status]')?.textContent?.trim()).toBe('Not installed'));
    expect(q('[data-version]')?.textContent).toBe('Current version: 1.1.2');
    expect(btn('cli-install').textContent?.trim()).toBe('Install CLI Command');
    expect(btn('export').disabled).toBe(true);
    expect(btn('import').disabled).toBe(true);
    expect(q('[data-card=agents]')).toBeNull();
    expect(fake.names().sort()).toEqual(['get_cli_status', 'shell:app_version']);
  });

  it('shows the twelve themes in pairs and switches on a click', async () => {
    render(Page, { context: appContext(app) });
    const ids = [...document.querySelectorAll<HTMLButtonElement>('[data-theme-id]')];
    expect(ids.map((b) => b.title)).toEqual([
      'Light',
      'Dark',
      'Nord Light',
      'Nord Dark',
      'Rosé Pine Dawn',
      'Rosé Pine Moon',
      'Monokai Light',
      'Monokai Dark',
      'Gruvbox Light',
      'Gruvbox Dark',
      'High Contrast Light',
      'High Contrast Dark'
    ]);
    const nordDark = q('[data-theme-id=nord-dark]')!;
    expect(nordDark.style.backgroundColor).toBe('rgb(46, 52, 64)');
    expect(nordDark.style.color).toBe('rgb(236, 239, 244)');
    expect(q('[data-theme-id=light]')!.classList.contains('active')).toBe(true);
    await fireEvent.click(nordDark);
    expect(app.theme.id).toBe('nord-dark');
    expect(localStorage.getItem('theme-preference')).toBe('nord-dark');
    expect(nordDark.classList.contains('active')).toBe(true);
    expect(q('[data-theme-id=light]')!.classList.contains('active')).toBe(false);
    expect(q('[data-theme-name]')?.textContent).toBe('Nord Dark');
  });

  it('opens the maker page from the credit line', async () => {
    fake.handlers.open_url = () => null;
    render(Page, { context: appContext(app) });
    expect(q('[data-credits]')?.textContent).toMatch(/Inspired by OpenSpec\s*·\s*Powered by .+·\s*Made with\s+and/);
    // A build that names no author credits the app once.
    expect(q('[data-credits]')?.textContent?.replace(/\s+/g, ' ')).toContain('Powered by Veltrix ·');
    await fireEvent.click(btn('open-maker'));
    expect(fake.calls.at(-1)).toEqual({ name: 'open_url', args: { url: CREDITS.makerUrl } });
  });

  it('names the plain theme pair in the interface language and the others as themselves', async () => {
    app.locale.set('zh-TW');
    render(Page, { context: appContext(app) });
    expect(q('[data-theme-name]')?.textContent?.trim()).toBe('淺色');
    expect(q('[data-theme-id=dark]')?.getAttribute('aria-label')).toBe('深色');
    expect(q('[data-theme-id=nord-light]')?.getAttribute('aria-label')).toBe('Nord Light');
    await fireEvent.click(q('[data-theme-id=dark]')!);
    expect(q('[data-theme-name]')?.textContent?.trim()).toBe('深色');
  });

  it('words the credit line in Traditional Chinese, the maker and the icons in their places', async () => {
    app.locale.set('zh-TW');
    render(Page, { context: appContext(app) });
    const line = q('[data-credits]')!;
    expect(line.textContent?.replace(/\s+/g, ' ').trim()).toBe('靈感來自 OpenSpec · 由 Veltrix 驅動 · 以 與 製作');
    // The two icons stand between 以, 與 and 製作.
    const drawn = (n: Node) =>
      n.nodeType === Node.ELEMENT_NODE ? 'icon' : n.nodeType === Node.TEXT_NODE ? n.textContent!.trim() : '';
    expect([...line.lastElementChild!.childNodes].map(drawn).filter(Boolean)).toEqual([
      '以',
      'icon',
      '與',
      'icon',
      '製作'
    ]);
    await fireEvent.click(btn('open-maker'));
    expect(fake.calls.at(-1)).toEqual({ name: 'open_url', args: { url: CREDITS.makerUrl } });
  });
});

describe('Shell command card', () => {
  it('words each install and uninstall answer by its code', async () => {
    const installs = [
      { status: cli(true), message_code: null },
      { status: cli(true), message_code: 'already_installed' }
    ];
    const uninstalls = [
      { status: cli(false), message_code: 'not_installed' },
      { status: cli(false), message_code: null }
    ];
    fake.handlers.install_cli_command = () => installs.shift();
    fake.handlers.uninstall_cli_command = () => uninstalls.shift();
    render(Page, { context: appContext(app) });
    await vi.waitFor(() => expect(q('[data-action=cli-install]')).not.toBeNull());
    await fireEvent.click(btn('cli-install'));
    await vi.waitFor(() => expect(toastMock.success).toHaveBeenLastCalledWith('CLI installed'));
    expect(q('[data-cli-status]')?.textContent?.trim()).toBe('Installed');
    expect(q('[data-cli-status]')?.classList.contains('badge-accent')).toBe(true);
    expect(btn('cli-uninstall').textContent?.trim()).toBe('Uninstall CLI Command');
    await fireEvent.click(btn('cli-uninstall'));
    await vi.waitFor(() => expect(toastMock.success).toHaveBeenLastCalledWith('CLI is not installed'));
    expect(q('[data-cli-status]')?.textContent?.trim()).toBe('Not installed');
    await fireEvent.click(btn('cli-install'));
    await vi.waitFor(() => expect(toastMock.success).toHaveBeenLastCalledWith('CLI already installed'));
    await fireEvent.click(btn('cli-uninstall'));
    await vi.waitFor(() => expect(toastMock.success).toHaveBeenLastCalledWith('CLI uninstalled'));
  });

  it.each([
    ['en', 'The "veltrix" command is already installed at /usr/bin/veltrix.', 'Installed'],
    ['zh-TW', '「veltrix」指令已安裝在 /usr/bin/veltrix。', '已安裝']
  ])("beside the package's command offers no install that would shadow it (%s)", async (lang, said, badge) => {
    app.locale.set(lang);
    fake.handlers.get_cli_status = () => cli(false, '/usr/bin/veltrix');
    render(Page, { context: appContext(app) });
    await vi.waitFor(() => expect(q('[data-cli-on-path]')?.textContent?.trim()).toBe(said));
    expect(q('[data-cli-status]')?.textContent?.trim()).toBe(badge);
    expect(q('[data-cli-status]')?.getAttribute('data-cli-status')).toBe('on-path');
    expect(q('[data-action=cli-install]')).toBeNull();
    expect(q('[data-action=cli-uninstall]')).toBeNull();
  });

  it("still offers to remove a script of its own that stands in front of the package's command", async () => {
    fake.handlers.get_cli_status = () => cli(true, '/usr/bin/veltrix');
    fake.handlers.uninstall_cli_command = () => ({ status: cli(false, '/usr/bin/veltrix'), message_code: null });
    render(Page, { context: appContext(app) });
    await vi.waitFor(() => expect(q('[data-action=cli-uninstall]')).not.toBeNull());
    await fireEvent.click(btn('cli-uninstall'));
    await vi.waitFor(() => expect(toastMock.success).toHaveBeenLastCalledWith('CLI uninstalled'));
    expect(q('[data-action=cli-install]')).toBeNull();
    expect(q('[data-cli-on-path]')).not.toBeNull();
  });

  it('shows busy texts, and failures of reading, installing and uninstalling', async () => {
    const held = deferred();
    fake.handlers.install_cli_command = () => held.promise;
    render(Page, { context: appContext(app) });
    await vi.waitFor(() => expect(q('[data-action=cli-install]')).not.toBeNull());
    await fireEvent.click(btn('cli-install'));
    expect(btn('cli-install').textContent?.trim()).toBe('Installing...');
    expect(btn('cli-install').disabled).toBe(true);
    held.reject('Permission denied (os error 13)');
    await vi.waitFor(() =>
      expect(toastMock.error).toHaveBeenCalledWith('Failed to install CLI: Permission denied (os error 13)')
    );
    expect(btn('cli-install').disabled).toBe(false);
    cleanup();

    fake.handlers.get_cli_status = () => {
      throw 'HOME is not set';
    };
    render(Page, { context: appContext(app) });
    expect(screen.getByText('Loading...')).toBeTruthy();
    await vi.waitFor(() => expect(toastMock.error).toHaveBeenCalledWith('Failed to load CLI status: HOME is not set'));
    expect(q('[data-cli-status]')).toBeNull();
    expect(q('[data-action=cli-install]')).toBeNull();
  });
});

describe('Backup card', () => {
  it('exports through the save dialog; a cancel ends quietly; a failure is told', async () => {
    openWith();
    fake.handlers.get_default_export_filename = () => 'openspec-backup-p-2026-12-16.zip';
    const answers: (string | null)[] = [null, '/out/b.zip', '/ro/b.zip'];
    fake.handlers['shell:save_dialog'] = () => answers.shift();
    fake.handlers.export_openspec = (args) => {
      if (String(args.targetPath).startsWith('/ro')) throw 'Read-only file system (os error 30)';
      return null;
    };
    render(Page, { context: appContext(app) });
    await fireEvent.click(btn('export'));
    await vi.waitFor(() => expect(btn('export').disabled).toBe(false));
    expect(fake.calls.find((c) => c.name === 'shell:save_dialog')?.args).toEqual({
      defaultPath: 'openspec-backup-p-2026-12-16.zip',
      filters: [{ name: 'ZIP files', extensions: ['zip'] }]
    });
    expect(fake.names()).not.toContain('export_openspec');
    expect(toastMock.success).not.toHaveBeenCalled();

    await fireEvent.click(btn('export'));
    await vi.waitFor(() => expect(toastMock.success).toHaveBeenCalledWith('Export completed'));
    expect(fake.calls.find((c) => c.name === 'export_openspec')?.args).toEqual({
      projectPath: '/p',
      targetPath: '/out/b.zip'
    });

    await fireEvent.click(btn('export'));
    await vi.waitFor(() =>
      expect(toastMock.error).toHaveBeenCalledWith('Export failed: Read-only file system (os error 30)')
    );
    expect(consoleError).toHaveBeenCalledWith('Export failed:', 'Read-only file system (os error 30)');
  });

  it('imports a picked ZIP after confirmation; a failure keeps the selection', async () => {
    openWith();
    fake.handlers['shell:open_dialog'] = () => '/home/u/backups/old.zip';
    let fail = true;
    fake.handlers.import_openspec = () => {
      if (fail) throw 'Invalid ZIP archive';
      return null;
    };
    render(Page, { context: appContext(app) });
    await fireEvent.click(btn('import'));
    await vi.waitFor(() => expect(q('[data-selected-zip]')?.textContent).toBe('Selected: old.zip'));
    expect(fake.calls.find((c) => c.name === 'shell:open_dialog')?.args).toEqual({
      multiple: false,
      filters: [{ name: 'ZIP files', extensions: ['zip'] }],
      title: 'Select ZIP file'
    });
    expect(q('[data-action=export]')).toBeNull();

    await fireEvent.click(btn('execute-import'));
    expect(screen.getByText('Import OpenSpec')).toBeTruthy();
    await fireEvent.click(screen.getByText('Confirm'));
    await vi.waitFor(() => expect(toastMock.error).toHaveBeenCalledWith('Import failed: Invalid ZIP archive'));
    expect(consoleError).toHaveBeenCalledWith('Import failed:', 'Invalid ZIP archive');
    expect(q('[data-selected-zip]')).not.toBeNull();

    fail = false;
    await fireEvent.click(btn('execute-import'));
    await fireEvent.click(screen.getByText('Confirm'));
    await vi.waitFor(() => expect(toastMock.success).toHaveBeenCalledWith('Import completed'));
    expect(fake.calls.filter((c) => c.name === 'import_openspec').at(-1)?.args).toEqual({
      projectPath: '/p',
      zipPath: '/home/u/backups/old.zip'
    });
    expect(q('[data-selected-zip]')).toBeNull();
  });

  it('cancel clears the selection; a cancelled picker selects nothing', async () => {
    openWith();
    const answers = [null, 'C:\\Users\\u\\win.zip'];
    fake.handlers['shell:open_dialog'] = () => answers.shift();
    render(Page, { context: appContext(app) });
    await fireEvent.click(btn('import'));
    await tick();
    expect(q('[data-selected-zip]')).toBeNull();
    await fireEvent.click(btn('import'));
    await vi.waitFor(() => expect(q('[data-selected-zip]')?.textContent).toBe('Selected: win.zip'));
    await fireEvent.click(btn('cancel-import'));
    expect(q('[data-selected-zip]')).toBeNull();
    expect(fake.names()).not.toContain('import_openspec');
  });
});

describe('Agents card', () => {
  it('without openspec/: export and agents disabled, import enabled', async () => {
    openWith({ has_openspec: false });
    render(Page, { context: appContext(app) });
    expect(btn('export').disabled).toBe(true);
    expect(btn('import').disabled).toBe(false);
    expect(btn('manage-agents').disabled).toBe(true);
    expect(btn('refresh-skills').disabled).toBe(true);
    expect(q('[data-card=agents]')?.textContent).toContain('Initialize OpenSpec first');
    expect(q('[data-installed-count]')).toBeNull();
    expect(fake.names()).not.toContain('list_installed_agents');
  });

  it('shows installed agents as badges, the global one marked', async () => {
    openWith();
    render(Page, { context: appContext(app) });
    await vi.waitFor(() => expect(document.querySelectorAll('[data-agent-badge]')).toHaveLength(3));
    expect(q('[data-installed-count]')?.textContent).toBe('(3 installed)');
    const badges = [...document.querySelectorAll<HTMLElement>('[data-agent-badge]')];
    expect(badges.map((b) => [b.textContent?.trim(), b.classList.contains('global')])).toEqual([
      ['Claude Code', false],
      ['Codex', true],
      ['GitHub Copilot', false]
    ]);
    expect(badges[1].querySelector('svg')).not.toBeNull();
  });

  it('names who installed each agent', async () => {
    openWith();
    fake.handlers.list_installed_agents = () => [
      agent('claude', 'Claude Code', { installed: true, by_veltrix: true, by_openspec: true }),
      agent('codex', 'Codex', { installed: true, global: true, by_openspec: true }),
      agent('github-copilot', 'GitHub Copilot', { installed: true, by_veltrix: true }),
      agent('cursor', 'Cursor')
    ];
    render(Page, { context: appContext(app) });
    await vi.waitFor(() => expect(document.querySelectorAll('[data-agent-badge]')).toHaveLength(3));
    const by = (id: string) =>
      [...document.querySelectorAll(`[data-agent-badge=${id}] [data-installed-by]`)].map((e) => e.textContent);
    expect(by('claude')).toEqual(['installed by Veltrix', 'installed by OpenSpec']);
    expect(by('codex')).toEqual(['installed by OpenSpec']);
    expect(by('github-copilot')).toEqual(['installed by Veltrix']);
  });

  it('tells what a removal and a skill update left to the openspec tool or kept', async () => {
    openWith();
    fake.handlers.remove_agents = () => ({
      code: 'installed_by_openspec',
      kept: ['CLAUDE.md'],
      openspec_files: [
        { agent: 'claude', files: ['.claude/skills/openspec-propose/SKILL.md', '.claude/commands/opsx/propose.md'] }
      ]
    });
    render(Page, { context: appContext(app) });
    await vi.waitFor(() => expect(btn('manage-agents').disabled).toBe(false));
    await fireEvent.click(btn('manage-agents'));
    await vi.waitFor(() => expect(q('[data-dialog=agents]')).not.toBeNull());
    await fireEvent.click(q('[data-agent=claude]')!);
    await fireEvent.click(btn('apply'));
    const notices = () => [...document.querySelectorAll('[data-agent-notices] li')].map((e) => e.textContent);
    await vi.waitFor(() =>
      expect(notices()).toEqual([
        'Claude Code stays installed by OpenSpec. The openspec tool cannot remove agents yet; delete these files ' +
          'to remove it: .claude/skills/openspec-propose/SKILL.md, .claude/commands/opsx/propose.md',
        'Kept as they are, not written by Veltrix: CLAUDE.md'
      ])
    );
    expect(toastMock.warning).toHaveBeenCalledWith(notices()[0]);
    expect(toastMock.success).not.toHaveBeenCalledWith('Agents updated');

    fake.handlers.refresh_openspec_skills = () => ({
      kept: ['.roo/skills/openspec-ff.md'],
      openspec_skills: ['claude', 'github-copilot']
    });
    await fireEvent.click(btn('refresh-skills'));
    await vi.waitFor(() =>
      expect(notices()).toEqual([
        'Skills for Claude Code are kept up to date by the OpenSpec tool',
        'Skills for GitHub Copilot are kept up to date by the OpenSpec tool',
        'Kept as they are, not written by Veltrix: .roo/skills/openspec-ff.md'
      ])
    );
    expect(toastMock.success).toHaveBeenCalledWith('Skills updated');
  });

  it('says when no agent is installed and then offers no skill update', async () => {
    openWith();
    fake.handlers.list_installed_agents = () => registry().map((a) => ({ ...a, installed: false }));
    render(Page, { context: appContext(app) });
    await vi.waitFor(() => expect(screen.getByText('No agents installed')).toBeTruthy());
    expect(btn('refresh-skills').disabled).toBe(true);
  });

  it('updates skills for the installed agents in list order', async () => {
    openWith();
    const held = deferred();
    fake.handlers.refresh_openspec_skills = () => held.promise;
    render(Page, { context: appContext(app) });
    await vi.waitFor(() => expect(btn('refresh-skills').disabled).toBe(false));
    await fireEvent.click(btn('refresh-skills'));
    expect(btn('refresh-skills').textContent?.trim()).toBe('Updating...');
    expect(fake.calls.at(-1)).toEqual({
      name: 'refresh_openspec_skills',
      args: { projectPath: '/p', tools: ['claude', 'codex', 'github-copilot'] }
    });
    held.resolve({ kept: [], openspec_skills: [] });
    await vi.waitFor(() => expect(toastMock.success).toHaveBeenCalledWith('Skills updated'));
    expect(q('[data-agent-notices]')).toBeNull();
    fake.handlers.refresh_openspec_skills = () => {
      throw 'disk full';
    };
    await fireEvent.click(btn('refresh-skills'));
    await vi.waitFor(() => expect(toastMock.error).toHaveBeenCalledWith('Failed to update skills: disk full'));
    expect(consoleError).toHaveBeenCalledWith('Failed to refresh skills:', 'disk full');
  });

  it('applies the dialog: removals first, then additions, then a silent re-read', async () => {
    openWith();
    fake.handlers.remove_agents = () => ({ code: null, kept: [], openspec_files: [] });
    fake.handlers.add_agents = () => ({ kept: [] });
    render(Page, { context: appContext(app) });
    await vi.waitFor(() => expect(btn('manage-agents').disabled).toBe(false));
    await fireEvent.click(btn('manage-agents'));
    await vi.waitFor(() => expect(q('[data-dialog=agents]')).not.toBeNull());
    await fireEvent.click(q('[data-agent=windsurf]')!);
    await fireEvent.click(q('[data-agent=cursor]')!);
    await fireEvent.click(q('[data-agent=claude]')!);
    expect(btn('apply').textContent?.trim()).toBe('Apply Changes (+2 / -1)');
    const before = fake.calls.length;
    await fireEvent.click(btn('apply'));
    await vi.waitFor(() => expect(toastMock.success).toHaveBeenCalledWith('Agents updated'));
    await vi.waitFor(() => expect(fake.calls.length).toBe(before + 3));
    expect(fake.calls.slice(before)).toEqual([
      { name: 'remove_agents', args: { projectPath: '/p', agents: ['claude'] } },
      { name: 'add_agents', args: { projectPath: '/p', agents: ['windsurf', 'cursor'] } },
      { name: 'list_installed_agents', args: { projectPath: '/p' } }
    ]);
    expect(q('[data-dialog=agents]')).toBeNull();
  });

  it('a failed change is told and the agents are not read again', async () => {
    openWith();
    fake.handlers.remove_agents = () => ({ code: null, kept: [], openspec_files: [] });
    fake.handlers.add_agents = () => {
      throw 'Unknown agent';
    };
    render(Page, { context: appContext(app) });
    await vi.waitFor(() => expect(btn('manage-agents').disabled).toBe(false));
    await fireEvent.click(btn('manage-agents'));
    await vi.waitFor(() => expect(q('[data-dialog=agents]')).not.toBeNull());
    await fireEvent.click(q('[data-agent=cursor]')!);
    const before = fake.calls.length;
    await fireEvent.click(btn('apply'));
    await vi.waitFor(() => expect(toastMock.error).toHaveBeenCalledWith('Failed to update agents: Unknown agent'));
    expect(fake.calls.slice(before).map((c) => c.name)).toEqual(['add_agents']);
    expect(consoleError).toHaveBeenCalledWith('Failed to update agents:', 'Unknown agent');
  });

  it('a failed agent read for the dialog is told and opens nothing', async () => {
    openWith();
    render(Page, { context: appContext(app) });
    await vi.waitFor(() => expect(btn('manage-agents').disabled).toBe(false));
    fake.handlers.list_installed_agents = () => {
      throw 'openspec/ is not readable';
    };
    await fireEvent.click(btn('manage-agents'));
    await vi.waitFor(() =>
      expect(toastMock.error).toHaveBeenCalledWith('Failed to load agents: openspec/ is not readable')
    );
    expect(q('[data-dialog=agents]')).toBeNull();
    expect(document.querySelectorAll('[data-agent-badge]')).toHaveLength(3);
  });
});
