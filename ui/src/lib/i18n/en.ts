// English texts, the reference dictionary: every other language has exactly these keys.
export const en = {
  app: {
    name: 'Veltrix',
    // Between a label and its value: half-width in English, full-width after Chinese.
    colon: ': ',
    noProject: 'No project selected',
    noOpenspec: 'No openspec/',
    loading: 'Loading...',
    confirm: 'Confirm',
    cancel: 'Cancel',
    // A list's count while a search hides some of it.
    countOf: '{shown} of {total}',
    dismiss: 'Dismiss notification',
    plainText: 'Too large or too deeply nested to format; shown as plain text.'
  },
  project: {
    frontmatterUpdated: 'Slash commands format updated'
  },
  nav: {
    overview: 'Overview',
    specs: 'Specs',
    changes: 'In Progress',
    archive: 'Archived',
    todos: 'Memo',
    settings: 'Settings',
    // The name of the tab bar; a screen reader adds "navigation" itself.
    label: 'Pages'
  },
  specs: {
    searchPlaceholder: 'Search specs...',
    noResults: 'No matching results found',
    linkedFiles: 'Linked Files',
    expand: 'Expand',
    hide: 'Hide',
    requirementOne: '1 requirement',
    requirements: '{n} requirements'
  },
  header: {
    openProject: 'Open Project',
    openRecent: 'Open Recent'
  },
  stats: {
    specs: 'Specs',
    activeChanges: 'Active Changes',
    archived: 'Archived',
    staleChanges: 'Stale',
    requirements: 'Requirements'
  },
  overview: {
    searching: 'Searching...',
    searchInitializing: 'Building search index...',
    clear: 'Clear',
    specsTitle: 'Specs',
    modified: 'Modified',
    incompleteTodos: 'Memo',
    viewAllTodos: 'View All',
    resultOne: '1 result',
    results: '{n} results'
  },
  changes: {
    title: 'Active Changes',
    searchPlaceholder: 'Search...',
    noResults: 'No results found',
    archive: 'Archive',
    archiving: 'Archiving...',
    archiveFailed: 'Failed to archive',
    archivedWithNotes: 'The change was archived. Before it, an earlier archive or unarchive needed attention:',
    delete: 'Delete',
    deleting: 'Deleting...',
    deleteConfirm: 'Delete "{name}"? This cannot be undone.',
    deleteFailed: 'Failed to delete',
    tasks: 'tasks',
    loadingTasks: 'Loading...',
    noTasks: 'No tasks',
    addTaskPlaceholder: 'Add a task...',
    markAllComplete: 'Mark All Complete',
    markAllCompleteConfirm: 'Are you sure you want to mark all tasks as complete?',
    resetTasks: 'Reset Tasks',
    resetTasksConfirm: 'Are you sure you want to reset all tasks? This will mark all tasks as incomplete.',
    markComplete: 'Mark as complete',
    markIncomplete: 'Mark as incomplete',
    deleteTask: 'Delete task',
    editTask: 'Edit task',
    validate: 'Validate',
    validatePassed: 'Validation Passed',
    validatePassedWithWarning: 'Validation passed with 1 warning',
    validatePassedWithWarnings: 'Validation passed with {n} warnings',
    validateFailed: 'Validation Failed',
    errors: 'Errors',
    tabProposal: 'Proposal',
    tabDesign: 'Design',
    tabTasks: 'Tasks',
    tabSpecs: 'Specs',
    tabDiff: 'Diff',
    loadingDiff: 'Loading diff...',
    diffFailed: 'Failed to load the diff',
    noProposal: 'No proposal content',
    goneOnDisk:
      'This change was deleted on disk. Save to create it again with your text, or Cancel to discard your edits.',
    loadingSpecs: 'Loading specs...',
    noSpecs: 'No delta specs',
    edit: 'Edit',
    cancel: 'Cancel',
    save: 'Save',
    specSaved: 'Spec saved',
    specSaveFailed: 'Failed to save spec',
    proposalSaved: 'Proposal saved',
    proposalSaveFailed: 'Failed to save proposal',
    designSaved: 'Design saved',
    designSaveFailed: 'Failed to save design',
    tasksSaveFailed: 'Failed to save tasks',
    tasksUnreadable: 'tasks.md could not be read, so it is not saved over',
    tasksStillLoading: 'tasks.md is still being read, so it is not saved over',
    specValidationWarning: 'Spec Format Warning',
    specSaveAnyway: 'Save anyway?'
  },
  archived: {
    title: 'Archived Changes',
    searchPlaceholder: 'Search archived changes...',
    archivedAt: 'Archived: {date}',
    noContent: 'No content available',
    noResults: 'No results found for "{query}"',
    moreMatches: '...and {count} more matches',
    delete: 'Delete',
    deleteConfirm: 'Delete "{name}"? This cannot be undone.',
    deleteFailed: 'Failed to delete',
    unarchive: 'Unarchive',
    unarchiving: 'Unarchiving...',
    unarchiveConfirm:
      'Unarchive "{name}"? This will move it back to active changes and restore the specs that were modified.',
    unarchiveFailed: 'Failed to unarchive'
  },
  archive: {
    previewTitle: 'Archive Preview',
    specsToUpdate: 'Specs to Update',
    incompleteTasksWarning: 'Incomplete tasks found',
    incompleteTasksCount: '{n} task(s) incomplete',
    confirmAllComplete: 'I confirm all tasks are complete',
    willMarkComplete: 'Tasks will be marked as complete on archive',
    validationWarnings: 'Validation Warnings',
    newSpec: '(New)',
    added: '{n} added',
    modified: '{n} modified',
    removed: '{n} removed',
    renamed: '{n} renamed',
    noChanges: 'No changes',
    noSpecUpdates: 'No specs to update',
    noDeltaSpecs: 'No delta specs found, will archive directly',
    skipSpecs: 'Skip spec updates (move to archive only)',
    confirmArchive: 'Confirm Archive',
    showRequirements: 'Requirements of {name}',
    unappliedTitle: 'Text this archive will not apply',
    archiveAnyway: 'Archive anyway: the text listed above is not applied'
  },
  diff: {
    added: 'Added',
    modified: 'Modified',
    removed: 'Removed',
    renamed: 'Renamed',
    from: 'from {name}',
    unchangedLines: '{n} unchanged lines',
    warnings: 'Warnings',
    refusals: 'Refused',
    unapplied: 'Not applied',
    requirement: 'Requirement',
    scenario: 'Scenario',
    noRequirements: 'No requirement changes'
  },
  settings: {
    title: 'Project Settings',
    saved: 'Saved!',
    saveFailed: 'Failed to save',
    noContext: 'No project description set.',
    addContext: 'Add description',
    contextPlaceholder:
      'Tech stack: Rails 8, Hotwire, PostgreSQL\nCode style: RuboCop, English commit messages\nProject: E-commerce admin dashboard',
    showMore: 'Show more',
    showLess: 'Show less',
    // The credit line; each name in braces is drawn in its place (the maker, an icon).
    inspiredBy: 'Inspired by OpenSpec',
    poweredBy: 'Powered by {name}',
    madeWith: 'Made with {coffee} and {heart}'
  },
  cli: {
    title: 'CLI Command',
    description: 'Install the "veltrix" command to open projects from your terminal.',
    statusInstalled: 'Installed',
    statusNotInstalled: 'Not installed',
    install: 'Install CLI Command',
    installing: 'Installing...',
    uninstall: 'Uninstall CLI Command',
    uninstalling: 'Uninstalling...',
    loading: 'Loading...',
    devModeNotice: 'Development build: the CLI command can only be installed from a release build.',
    windowsRestartHint: 'Restart your terminal for the PATH change to take effect.',
    installSuccess: 'CLI installed',
    uninstallSuccess: 'CLI uninstalled',
    alreadyInstalled: 'CLI already installed',
    notInstalled: 'CLI is not installed',
    installFailed: 'Failed to install CLI',
    uninstallFailed: 'Failed to uninstall CLI',
    loadFailed: 'Failed to load CLI status',
    onPath: 'The "veltrix" command is already installed at {path}.'
  },
  empty: {
    openProject: 'Open a project to get started.',
    noOpenspec: "This project doesn't have an openspec/ directory.",
    initOpenspec: 'Initialize OpenSpec',
    noSpecs: 'No specs found.',
    noChanges: 'No active changes.',
    noArchived: 'No archived changes yet.'
  },
  init: {
    title: 'Initialize OpenSpec',
    description: 'Select which AI tools you use (multiple selection)',
    recommended: 'Recommended',
    others: 'Others',
    cancel: 'Cancel',
    confirm: 'Initialize'
  },
  time: {
    justNow: 'Just now',
    minuteAgo: '{n} min ago',
    minutesAgo: '{n} mins ago',
    hourAgo: '{n} hour ago',
    hoursAgo: '{n} hours ago',
    dayAgo: '{n} day ago',
    daysAgo: '{n} days ago',
    unknown: 'Unknown'
  },
  sidebar: {
    recentProjects: 'Recent Projects',
    noRecentProjects: 'No recent projects',
    remove: 'Remove',
    star: 'Star',
    unstar: 'Unstar'
  },
  theme: {
    title: 'Appearance',
    light: 'Light',
    dark: 'Dark'
  },
  pagination: {
    prev: 'Previous',
    next: 'Next',
    label: 'Pagination'
  },
  todo: {
    title: 'Memo',
    add: 'Add',
    placeholder: 'Enter memo...',
    empty: 'No memos yet',
    delete: 'Delete',
    edit: 'Edit'
  },
  updater: {
    available: 'Update available',
    title: 'App Update',
    currentVersion: 'Current version',
    newVersion: 'New version available',
    checkUpdate: 'Check for updates',
    checking: 'Checking...',
    upToDate: "You're up to date",
    downloadNow: 'Update now',
    downloading: 'Downloading...',
    ready: 'Update ready. Restart to install.',
    restart: 'Restart',
    error: 'Update check failed',
    installFailed: 'The update could not be installed',
    notConfigured: 'Updates are not set up for this build.',
    packageManaged: "This copy was installed by the system's package manager: updates come through it (apt)."
  },
  backup: {
    title: 'Data Backup',
    description: 'Export and import your openspec directory.',
    export: 'Export',
    exporting: 'Exporting...',
    import: 'Import',
    importing: 'Importing...',
    selectedFile: 'Selected',
    cancel: 'Cancel',
    execute: 'Execute Import',
    exportSuccess: 'Export completed',
    exportFailed: 'Export failed',
    importSuccess: 'Import completed',
    importFailed: 'Import failed',
    noOpenspec: 'This project has no openspec/ directory to back up.',
    selectZipFile: 'Select ZIP file',
    importConfirmTitle: 'Import OpenSpec',
    importConfirmMessage:
      'This will replace the current openspec directory. The existing data will be backed up to ~/.veltrix/backups/. Continue?'
  },
  agents: {
    title: 'Manage Agents',
    description: 'Select which AI coding agents to enable for this project.',
    manage: 'Manage Agents',
    recommended: 'Recommended',
    others: 'Others',
    global: 'Global',
    installed: 'installed',
    noAgents: 'No agents installed',
    noChanges: 'No Changes',
    applyChanges: 'Apply Changes',
    noOpenspec: 'Initialize OpenSpec first',
    loadFailed: 'Failed to load agents',
    updateSuccess: 'Agents updated',
    updateFailed: 'Failed to update agents',
    refresh: 'Update Skills',
    refreshing: 'Updating...',
    refreshSuccess: 'Skills updated',
    refreshFailed: 'Failed to update skills',
    byOpenspec: 'installed by OpenSpec',
    byVeltrix: 'installed by Veltrix',
    skillsByOpenspec: 'Skills for {agent} are kept up to date by the OpenSpec tool',
    keptFiles: 'Kept as they are, not written by Veltrix: {files}',
    installedByOpenspec:
      '{agent} stays installed by OpenSpec. The openspec tool cannot remove agents yet; delete these files to remove it: {files}',
    listSeparator: ', '
  },
  migrate: {
    title: 'Upgrade to OPSX Format',
    description:
      'This project uses the legacy OpenSpec format. We recommend upgrading to the new OPSX 1.0 format for better feature support.',
    whatChanges: 'What will change:',
    change1: 'Create openspec/config.yaml configuration file',
    change2: 'Generate new OPSX skill files',
    change3: 'Keep existing specs and changes data',
    skip: 'Later',
    migrate: 'Upgrade Now',
    migrating: 'Upgrading...',
    success: 'Upgrade complete',
    failed: 'Upgrade failed'
  },
  openspecCli: {
    notInstalled: 'OpenSpec CLI not installed',
    outdated: 'OpenSpec CLI is outdated',
    currentVersion: 'Current version',
    minimumVersion: 'Minimum required'
  },
  tour: {
    progress: '{{current}} of {{total}}',
    next: 'Next',
    prev: 'Previous',
    done: 'Done',
    'header-open-project': {
      title: 'Open Project',
      description: 'Click here to open a project folder.'
    },
    'header-recent-projects': {
      title: 'Recent Projects',
      description: 'Quickly access your recently opened projects.'
    },
    'header-theme': {
      title: 'Theme',
      description: 'Switch between the light and the dark version of the theme. Settings has all 12 themes.'
    },
    'header-locale': {
      title: 'Language',
      description: 'Switch between English and Chinese.'
    },
    'nav-overview': {
      title: 'Overview',
      description: 'View project status and statistics at a glance.'
    },
    'nav-changes': {
      title: 'In Progress',
      description: 'Track proposed changes and their status.'
    },
    'nav-specs': {
      title: 'Specs',
      description: 'Manage your specification documents.'
    },
    'nav-archive': {
      title: 'Archived',
      description: 'Browse completed and archived changes.'
    },
    'nav-todos': {
      title: 'Memo',
      description: 'Keep notes and memos for your project.'
    }
  }
};
