// Traditional Chinese texts. Technical terms stay in English inside the sentences, theme names
// are not translated (the plain pair's "Light" and "Dark" are words, and are), and punctuation
// uses the full-width forms.
import type { Dictionary } from './types';

export const zhTW: Dictionary = {
  app: {
    name: 'Veltrix',
    colon: '：',
    noProject: '尚未選擇專案',
    noOpenspec: '無 openspec/',
    loading: '載入中...',
    confirm: '確認',
    cancel: '取消',
    countOf: '{total} 項中的 {shown} 項',
    dismiss: '關閉通知',
    plainText: '內容過大或巢狀層級過深，無法排版，以純文字顯示。'
  },
  project: {
    frontmatterUpdated: 'Slash commands 格式已更新'
  },
  nav: {
    overview: '總覽',
    specs: '規格',
    changes: '進行中',
    archive: '已封存',
    todos: '備忘錄',
    settings: '設定',
    label: '頁面'
  },
  specs: {
    searchPlaceholder: '搜尋規格...',
    noResults: '找不到符合的結果',
    linkedFiles: '關聯檔案',
    expand: '展開',
    hide: '隱藏',
    requirementOne: '1 項需求',
    requirements: '{n} 項需求'
  },
  header: {
    openProject: '開啟專案',
    openRecent: '最近開啟'
  },
  stats: {
    specs: '規格',
    activeChanges: '進行中的變更',
    archived: '已封存',
    staleChanges: '久未更新',
    requirements: '需求'
  },
  overview: {
    searching: '搜尋中...',
    searchInitializing: '正在建立搜尋索引...',
    clear: '清除',
    specsTitle: '規格',
    modified: '修改時間',
    incompleteTodos: '備忘錄',
    viewAllTodos: '查看全部',
    resultOne: '1 個結果',
    results: '{n} 個結果'
  },
  changes: {
    title: '進行中的變更',
    searchPlaceholder: '搜尋...',
    noResults: '找不到結果',
    archive: '封存',
    archiving: '封存中...',
    archiveFailed: '封存失敗',
    archivedWithNotes: '變更已封存。在此之前，先前的封存或還原需要注意：',
    delete: '刪除',
    deleting: '刪除中...',
    deleteConfirm: '確定要刪除「{name}」嗎？此操作無法復原。',
    deleteFailed: '刪除失敗',
    tasks: '個任務',
    loadingTasks: '載入中...',
    noTasks: '沒有任務',
    addTaskPlaceholder: '新增任務...',
    markAllComplete: '全部標記為完成',
    markAllCompleteConfirm: '確定要將所有任務標記為完成嗎？',
    resetTasks: '重設任務',
    resetTasksConfirm: '確定要重設所有任務嗎？這會將所有任務標記為未完成。',
    markComplete: '標記為完成',
    markIncomplete: '標記為未完成',
    deleteTask: '刪除任務',
    editTask: '編輯任務',
    validate: '驗證',
    validatePassed: '驗證通過',
    validatePassedWithWarning: '驗證通過，但有 1 個警告',
    validatePassedWithWarnings: '驗證通過，但有 {n} 個警告',
    validateFailed: '驗證失敗',
    errors: '錯誤',
    tabProposal: '提案',
    tabDesign: '設計',
    tabTasks: '任務',
    tabSpecs: '規格',
    tabDiff: '差異',
    loadingDiff: '差異載入中...',
    diffFailed: '無法載入差異',
    noProposal: '沒有提案內容',
    goneOnDisk: '此變更已在磁碟上被刪除。按「儲存」會以你的內容重新建立它，按「取消」則捨棄編輯。',
    loadingSpecs: '正在載入規格...',
    noSpecs: '沒有 delta specs',
    edit: '編輯',
    cancel: '取消',
    save: '儲存',
    specSaved: '規格已儲存',
    specSaveFailed: '規格儲存失敗',
    proposalSaved: '提案已儲存',
    proposalSaveFailed: '提案儲存失敗',
    designSaved: '設計已儲存',
    designSaveFailed: '設計儲存失敗',
    tasksSaveFailed: '任務儲存失敗',
    tasksUnreadable: '無法讀取 tasks.md，因此不覆寫',
    tasksStillLoading: '仍在讀取 tasks.md，因此不覆寫',
    specValidationWarning: '規格格式警告',
    specSaveAnyway: '仍要儲存嗎？'
  },
  archived: {
    title: '已封存的變更',
    searchPlaceholder: '搜尋已封存的變更...',
    archivedAt: '封存於 {date}',
    noContent: '沒有可顯示的內容',
    noResults: '找不到符合「{query}」的結果',
    moreMatches: '...還有 {count} 個匹配',
    delete: '刪除',
    deleteConfirm: '確定要刪除「{name}」嗎？此操作無法復原。',
    deleteFailed: '刪除失敗',
    unarchive: '還原',
    unarchiving: '還原中...',
    unarchiveConfirm: '確定要還原「{name}」嗎？這會將它移回進行中的變更，並還原封存時修改的規格。',
    unarchiveFailed: '還原失敗'
  },
  archive: {
    previewTitle: '封存預覽',
    specsToUpdate: '將更新的規格',
    incompleteTasksWarning: '發現未完成的任務',
    incompleteTasksCount: '{n} 個任務未完成',
    confirmAllComplete: '我確認所有任務都已完成',
    willMarkComplete: '封存時會將任務標記為完成',
    validationWarnings: '驗證警告',
    newSpec: '（新規格）',
    added: '{n} 項新增',
    modified: '{n} 項修改',
    removed: '{n} 項移除',
    renamed: '{n} 項重新命名',
    noChanges: '沒有變更',
    noSpecUpdates: '沒有需要更新的規格',
    noDeltaSpecs: '找不到 delta specs，將直接封存',
    skipSpecs: '略過規格更新（僅移至封存）',
    confirmArchive: '確認封存',
    showRequirements: '{name} 的需求',
    unappliedTitle: '此次封存不會套用的文字',
    archiveAnyway: '仍要封存：上方列出的文字不會被套用'
  },
  diff: {
    added: '新增',
    modified: '修改',
    removed: '移除',
    renamed: '重新命名',
    from: '原名：{name}',
    unchangedLines: '{n} 行未變更',
    warnings: '警告',
    refusals: '已拒絕',
    unapplied: '不會套用',
    requirement: '需求',
    scenario: '情境',
    noRequirements: '沒有需求變更'
  },
  settings: {
    title: '專案設定',
    saved: '已儲存！',
    saveFailed: '儲存失敗',
    noContext: '尚未設定專案描述。',
    addContext: '新增描述',
    contextPlaceholder:
      '技術棧：Rails 8, Hotwire, PostgreSQL\n程式碼風格：使用 RuboCop，commit 訊息用英文\n專案類型：電商平台後台',
    showMore: '顯示更多',
    showLess: '收合',
    inspiredBy: '靈感來自 OpenSpec',
    poweredBy: '由 {name} 驅動',
    madeWith: '以 {coffee} 與 {heart} 製作'
  },
  cli: {
    title: 'CLI 指令',
    description: '安裝「veltrix」指令，讓你在終端機快速開啟專案。',
    statusInstalled: '已安裝',
    statusNotInstalled: '未安裝',
    install: '安裝 CLI 指令',
    installing: '安裝中...',
    uninstall: '解除安裝 CLI 指令',
    uninstalling: '解除安裝中...',
    loading: '載入中...',
    devModeNotice: '開發版本：只有正式版本才能安裝 CLI 指令。',
    windowsRestartHint: '請重新啟動終端機，讓 PATH 的變更生效。',
    installSuccess: 'CLI 已安裝',
    uninstallSuccess: 'CLI 已解除安裝',
    alreadyInstalled: 'CLI 已經安裝過了',
    notInstalled: 'CLI 尚未安裝',
    installFailed: 'CLI 安裝失敗',
    uninstallFailed: 'CLI 解除安裝失敗',
    loadFailed: '無法載入 CLI 狀態',
    onPath: '「veltrix」指令已安裝在 {path}。'
  },
  empty: {
    openProject: '開啟一個專案以開始使用。',
    noOpenspec: '這個專案沒有 openspec/ 目錄。',
    initOpenspec: '初始化 OpenSpec',
    noSpecs: '找不到任何規格。',
    noChanges: '沒有進行中的變更。',
    noArchived: '尚無已封存的變更。'
  },
  init: {
    title: '初始化 OpenSpec',
    description: '選擇你使用的 AI 工具（可複選）',
    recommended: '推薦',
    others: '其他',
    cancel: '取消',
    confirm: '初始化'
  },
  time: {
    justNow: '剛剛',
    minuteAgo: '{n} 分鐘前',
    minutesAgo: '{n} 分鐘前',
    hourAgo: '{n} 小時前',
    hoursAgo: '{n} 小時前',
    dayAgo: '{n} 天前',
    daysAgo: '{n} 天前',
    unknown: '未知'
  },
  sidebar: {
    recentProjects: '最近的專案',
    noRecentProjects: '沒有最近的專案',
    remove: '移除',
    star: '加上星號',
    unstar: '移除星號'
  },
  theme: {
    title: '外觀',
    light: '淺色',
    dark: '深色'
  },
  pagination: {
    prev: '上一頁',
    next: '下一頁',
    label: '分頁'
  },
  todo: {
    title: '備忘錄',
    add: '新增',
    placeholder: '輸入備忘...',
    empty: '還沒有備忘',
    delete: '刪除',
    edit: '編輯'
  },
  updater: {
    available: '有可用的更新',
    title: '應用程式更新',
    currentVersion: '目前版本',
    newVersion: '有新版本可用',
    checkUpdate: '檢查更新',
    checking: '檢查中...',
    upToDate: '已是最新版本',
    downloadNow: '立即更新',
    downloading: '下載中...',
    ready: '更新已就緒，重新啟動即可安裝。',
    restart: '重新啟動',
    error: '檢查更新失敗',
    installFailed: '無法安裝更新',
    notConfigured: '此版本未設定更新。',
    packageManaged: '此版本由系統的套件管理員安裝，更新也透過它（apt）提供。'
  },
  backup: {
    title: '資料備份',
    description: '匯出與匯入你的 openspec 目錄。',
    export: '匯出',
    exporting: '匯出中...',
    import: '匯入',
    importing: '匯入中...',
    selectedFile: '已選擇',
    cancel: '取消',
    execute: '執行匯入',
    exportSuccess: '匯出完成',
    exportFailed: '匯出失敗',
    importSuccess: '匯入完成',
    importFailed: '匯入失敗',
    noOpenspec: '這個專案沒有可備份的 openspec/ 目錄。',
    selectZipFile: '選擇 ZIP 檔案',
    importConfirmTitle: '匯入 OpenSpec',
    importConfirmMessage: '這將取代目前的 openspec 目錄。現有資料會備份到 ~/.veltrix/backups/。確定要繼續嗎？'
  },
  agents: {
    title: '管理 Agents',
    description: '選擇要在此專案啟用的 AI coding Agents。',
    manage: '管理 Agents',
    recommended: '推薦',
    others: '其他',
    global: '全域',
    installed: '個已安裝',
    noAgents: '尚未安裝任何 Agents',
    noChanges: '沒有變更',
    applyChanges: '套用變更',
    noOpenspec: '請先初始化 OpenSpec',
    loadFailed: '無法載入 Agents',
    updateSuccess: 'Agents 已更新',
    updateFailed: 'Agents 更新失敗',
    refresh: '更新 Skills',
    refreshing: '更新中...',
    refreshSuccess: 'Skills 已更新',
    refreshFailed: 'Skills 更新失敗',
    byOpenspec: '由 OpenSpec 安裝',
    byVeltrix: '由 Veltrix 安裝',
    skillsByOpenspec: '{agent} 的 Skills 由 OpenSpec 工具保持更新',
    keptFiles: '已保留原樣（並非 Veltrix 寫入）：{files}',
    installedByOpenspec:
      '{agent} 仍由 OpenSpec 安裝。openspec 工具目前無法移除 Agents；如要移除，請刪除這些檔案：{files}',
    listSeparator: '、'
  },
  migrate: {
    title: '升級至 OPSX 格式',
    description: '這個專案使用舊版的 OpenSpec 格式。建議升級至新的 OPSX 1.0 格式，以獲得更完整的功能支援。',
    whatChanges: '將會變更的內容：',
    change1: '建立 openspec/config.yaml 設定檔',
    change2: '產生新的 OPSX skill 檔案',
    change3: '保留現有的 specs 與 changes 資料',
    skip: '稍後',
    migrate: '立即升級',
    migrating: '升級中...',
    success: '升級完成',
    failed: '升級失敗'
  },
  openspecCli: {
    notInstalled: '尚未安裝 OpenSpec CLI',
    outdated: 'OpenSpec CLI 版本過舊',
    currentVersion: '目前版本',
    minimumVersion: '最低需求版本'
  },
  tour: {
    progress: '第 {{current}} 步，共 {{total}} 步',
    next: '下一步',
    prev: '上一步',
    done: '完成',
    'header-open-project': {
      title: '開啟專案',
      description: '按一下這裡開啟專案資料夾。'
    },
    'header-recent-projects': {
      title: '最近的專案',
      description: '快速存取最近開啟過的專案。'
    },
    'header-theme': {
      title: '主題',
      description: '在目前主題的淺色與深色版本之間切換。設定頁提供全部 12 種主題。'
    },
    'header-locale': {
      title: '語言',
      description: '在英文與中文之間切換。'
    },
    'nav-overview': {
      title: '總覽',
      description: '一眼掌握專案狀態與統計資料。'
    },
    'nav-changes': {
      title: '進行中',
      description: '追蹤提議中的變更及其狀態。'
    },
    'nav-specs': {
      title: '規格',
      description: '管理你的規格文件。'
    },
    'nav-archive': {
      title: '已封存',
      description: '瀏覽已完成並封存的變更。'
    },
    'nav-todos': {
      title: '備忘錄',
      description: '為專案記下筆記與備忘。'
    }
  }
};
