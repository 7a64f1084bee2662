// The backup card's state: exporting openspec/ to a ZIP file, and importing one after the user
// picked it and confirmed.
import type { Bridge } from '$lib/bridge';
import { failureText } from '$lib/failure';
import { toast } from '$lib/notify';
import type { Locale } from '$lib/state/locale.svelte';

const ZIP_FILTERS = [{ name: 'ZIP files', extensions: ['zip'] }];

export class Backup {
  exporting = $state(false);
  importing = $state(false);
  selectedZip = $state<string | null>(null);
  showImportConfirm = $state(false);

  /** `projectPath` reads the open project's path at each action. */
  constructor(
    private readonly bridge: Bridge,
    private readonly projectPath: () => string | null,
    private readonly locale: Locale
  ) {}

  export = async (): Promise<void> => {
    const path = this.projectPath();
    if (!path || this.exporting) return;
    this.exporting = true;
    try {
      const defaultPath = await this.bridge.invoke('get_default_export_filename', { projectPath: path });
      const target = await this.bridge.invoke('shell:save_dialog', { defaultPath, filters: ZIP_FILTERS });
      if (typeof target !== 'string') return;
      await this.bridge.invoke('export_openspec', { projectPath: path, targetPath: target });
      toast.success(this.locale.t('backup.exportSuccess'));
    } catch (e) {
      console.error('Export failed:', e);
      toast.error(failureText(this.locale.t('backup.exportFailed'), e, this.locale.t));
    } finally {
      this.exporting = false;
    }
  };

  pickZip = async (): Promise<void> => {
    try {
      const answer = await this.bridge.invoke('shell:open_dialog', {
        multiple: false,
        filters: ZIP_FILTERS,
        title: this.locale.t('backup.selectZipFile')
      });
      if (typeof answer === 'string') this.selectedZip = answer;
    } catch (e) {
      console.error('Failed to pick the ZIP file:', e);
    }
  };

  import = async (): Promise<void> => {
    const path = this.projectPath();
    const zip = this.selectedZip;
    if (!path || !zip || this.importing) return;
    this.importing = true;
    try {
      await this.bridge.invoke('import_openspec', { projectPath: path, zipPath: zip });
      toast.success(this.locale.t('backup.importSuccess'));
      this.selectedZip = null;
    } catch (e) {
      console.error('Import failed:', e);
      toast.error(failureText(this.locale.t('backup.importFailed'), e, this.locale.t));
    } finally {
      this.importing = false;
    }
  };
}
