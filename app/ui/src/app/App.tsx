// The root of the interface: every piece of state more than one view needs, the operations that
// change it, and which view the window shows. Nothing is kept in browser storage; all of it is
// rebuilt from the commands at every start.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { chooseFolder, chooseSavePath } from '../bridge/dialogs';
import { ABANDONED, errorText, invoke, invokeList, listen, type Unlisten } from '../bridge/ipc';
import { AnalysisNotes } from '../components/AnalysisNotes';
import { BottomNav, type Tab } from '../components/BottomNav';
import { ErrorPanel } from '../components/ErrorPanel';
import { ProgressView } from '../components/ProgressView';
import { TitleBar } from '../components/TitleBar';
import { WindowControls } from '../components/WindowControls';
import { Wordmark } from '../components/Wordmark';
import { AccountView } from '../views/AccountView';
import { OverviewView } from '../views/OverviewView';
import { ReportView, type ReportBody } from '../views/ReportView';
import { ReportFonts } from '../views/report/ReportFonts';
import { ReportWarmup } from '../views/report/ReportWarmup';
import type { MapSize } from '../views/report/Treemap';
import { ScansView } from '../views/ScansView';
import { SignInScreen } from '../views/SignInScreen';
import { focusRound } from './focusRound';
import { selectAllInFieldsOnly } from './selectAll';
import { reportReader } from './reportParts';
import { afterNextPaint, nextTask } from './taskTurns';
import { usePaintedSince } from './usePaintedSince';
import { exportFileName, notARepositoryText, uploadProblemOf } from './texts';
import {
  isDetailed,
  type AnalysisProgress,
  type AnalysisWarning,
  type AuthStatus,
  type Report,
  type ReportHeads,
  type ScanEntry,
  type ScanUpload,
  type UserProfile,
} from './records';
import './App.css';

export const SAVED_MARK_MS = 4000;

export function App() {
  const [tab, setTab] = useState<Tab>('overview');
  const [openReport, setOpenReport] = useState<ReportHeads | null>(null);
  // A stored report's first look: its highest-ranked files, shown while the rest of them arrive,
  // and how many files it has.
  const [firstLook, setFirstLook] = useState<{ report: ReportHeads; files: number } | null>(null);
  // Which report the report view shows: a new number for each report opened, the same for a
  // stored report's first look and the whole of it.
  const [reportKey, setReportKey] = useState(0);
  // The scan load under way; a newer number abandons it.
  const scanLoad = useRef(0);
  const [selectedPath, setSelectedPath] = useState<string | null>(null);
  const [reportView, setReportView] = useState<ReportBody>('list');
  const mapSize = useRef<MapSize>({ width: 0, height: 0 });
  const [codeOnly, setCodeOnly] = useState(true);
  const [currentRepo, setCurrentRepo] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [progress, setProgress] = useState<AnalysisProgress | null>(null);
  // What the last analysis left out, told as it ran; put away with its report.
  const [analysisNotes, setAnalysisNotes] = useState<string[]>([]);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const savedMark = useRef<{ path: string; timer: number } | null>(null);
  const [scanList, setScanList] = useState<ScanEntry[]>([]);
  const [user, setUser] = useState<UserProfile | null>(null);
  const [authStatus, setAuthStatus] = useState<AuthStatus | null>(null);
  const [authChecked, setAuthChecked] = useState(false);
  // Why scans did not reach the account service lately (a sync that could not send them all, an
  // analysis whose upload did not go), for the account view; none once one went through.
  const [uploadProblem, setUploadProblem] = useState<string | null>(null);

  // A user became known: the stored scans the service lacks are uploaded in the background.
  const signIn = useCallback((profile: UserProfile) => {
    setUser(profile);
    invoke('sync_scans').then(
      () => setUploadProblem(null),
      (failure) => setUploadProblem(errorText(failure)),
    );
  }, []);

  const reloadScans = useCallback(() => {
    invoke<ScanEntry[]>('list_scans').then(setScanList, () => {});
  }, []);

  const checkAuth = useCallback(async () => {
    try {
      setAuthStatus(await invoke<AuthStatus>('auth_status'));
    } catch {
      setAuthStatus(null);
    }
    try {
      const profile = await invoke<UserProfile | null>('auth_current_user');
      if (profile) signIn(profile);
    } catch {
      // The sign-in screen stays.
    }
    setAuthChecked(true);
  }, [signIn]);

  const runAnalysis = async (path: string, options: { codeOnly: boolean }) => {
    setLoading(true);
    setErrorMessage(null);
    setProgress(null);
    setAnalysisNotes([]);
    try {
      const report = await invoke<Report>('analyze_repo', { path, options });
      setReportKey((key) => key + 1);
      setOpenReport(report);
      setSelectedPath(report.files[0]?.path ?? null);
      setTab('scans');
      reloadScans();
    } catch (failure) {
      setOpenReport(null);
      setErrorMessage(errorText(failure));
    }
    setLoading(false);
    setProgress(null);
  };

  const openRepository = async () => {
    let path: string | null;
    let isRepo: boolean;
    try {
      path = await chooseFolder('Select a Git repository');
      if (!path) return;
      isRepo = await invoke<boolean>('is_git_repo', { path });
    } catch {
      return;
    }
    if (!isRepo) {
      setErrorMessage(notARepositoryText(path));
      setOpenReport(null);
      return;
    }
    setCurrentRepo(path);
    await runAnalysis(path, { codeOnly });
  };

  const toggleCodeOnly = () => {
    const next = !codeOnly;
    setCodeOnly(next);
    if (currentRepo != null) runAnalysis(currentRepo, { codeOnly: next });
  };

  const closeReport = () => {
    // From a first look: the rest of the scan is no longer wanted.
    if (firstLook) {
      scanLoad.current++;
      setFirstLook(null);
      setLoading(false);
    }
    setOpenReport(null);
    setSelectedPath(null);
    setAnalysisNotes([]);
    reloadScans();
  };

  const openScan = async (entry: ScanEntry) => {
    const load = ++scanLoad.current;
    const wanted = () => scanLoad.current === load;
    // What a first look changes, for a load that fails after it.
    const before = { selectedPath, currentRepo, codeOnly };
    let shown = false;
    let table: ReportHeads | null = null;
    const show = (report: ReportHeads) => {
      shown = true;
      setReportKey((key) => key + 1);
      setSelectedPath(report.files[0]?.path ?? null);
      setCurrentRepo(entry.repoPath);
      setCodeOnly(entry.codeOnly);
    };
    setLoading(true);
    setErrorMessage(null);
    setAnalysisNotes([]);
    setTab('scans');
    try {
      const reader = reportReader((report, files) => {
        show(report);
        setFirstLook({ report, files });
      }, wanted);
      const report = await invokeList<ReportHeads>('load_scan', { id: entry.id }, reader);
      if (!wanted()) {
        reader.release();
        return;
      }
      if (!shown) show(report);
      table = report;
      setOpenReport(report);
      setFirstLook(null);
      setLoading(false);
      // The whole table is drawn first; the files' details are asked for once it is on the
      // screen and merged a piece per task, so the window answers clicks meanwhile.
      const steps = reader.detailSteps(report);
      if (steps.length === 0) return;
      await afterNextPaint();
      for (const step of steps) {
        if (!wanted()) {
          reader.release();
          return;
        }
        await step();
        await nextTask();
      }
      // The records gained their details in place: the table's rows stay as they are, and the
      // view is drawn again for the pane and Export.
      setOpenReport((current) => (current === report ? { ...report } : current));
      return;
    } catch (failure) {
      if (failure === ABANDONED || !wanted()) return;
      if (shown) {
        setSelectedPath(before.selectedPath);
        setCurrentRepo(before.currentRepo);
        setCodeOnly(before.codeOnly);
      }
      // Details that cannot be read leave no report half shown.
      const broken = table;
      if (broken) setOpenReport((current) => (current === broken ? null : current));
      setErrorMessage(errorText(failure));
      reloadScans();
    }
    setFirstLook(null);
    setLoading(false);
  };

  const rescan = (entry: ScanEntry) => {
    setCurrentRepo(entry.repoPath);
    setCodeOnly(entry.codeOnly);
    runAnalysis(entry.repoPath, { codeOnly: entry.codeOnly });
  };

  const removeScan = (id: string) => {
    invoke('delete_scan', { id }).finally(reloadScans).catch(() => {});
  };

  const clearHistory = () => {
    invoke('clear_scans').finally(reloadScans).catch(() => {});
  };

  const exportReport = async () => {
    const report = openReport;
    if (!report || !isDetailed(report)) return;
    let path: string | null;
    try {
      path = await chooseSavePath({
        title: 'Save report',
        defaultPath: exportFileName(report.repoPath),
        filters: [{ name: 'Markdown', extensions: ['md'] }],
      });
    } catch {
      return;
    }
    if (!path) return;
    try {
      await invoke('save_markdown_report', { report, path });
      markSaved(path);
    } catch (failure) {
      setErrorMessage(errorText(failure));
    }
  };

  const goToOverview = useCallback(() => {
    setErrorMessage(null);
    setTab('overview');
  }, []);

  // Escape puts the error panel away, as the Wordmark does.
  const errorShown = authChecked && user != null && !loading && errorMessage != null;
  useEffect(() => {
    if (!errorShown) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') goToOverview();
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [errorShown, goToOverview]);

  useEffect(() => {
    document.addEventListener('keydown', focusRound);
    document.addEventListener('keydown', selectAllInFieldsOnly);
    return () => {
      document.removeEventListener('keydown', focusRound);
      document.removeEventListener('keydown', selectAllInFieldsOnly);
    };
  }, []);

  // The "Saved" mark goes 4000 ms after the path last changed, counted from the save itself;
  // the same path again keeps the running time.
  const markSaved = (path: string) => {
    if (savedMark.current?.path === path) return;
    if (savedMark.current) window.clearTimeout(savedMark.current.timer);
    const timer = window.setTimeout(() => {
      savedMark.current = null;
      setSavedPath(null);
    }, SAVED_MARK_MS);
    savedMark.current = { path, timer };
    setSavedPath(path);
  };
  useEffect(
    () => () => {
      if (savedMark.current) window.clearTimeout(savedMark.current.timer);
    },
    [],
  );

  useEffect(() => {
    let gone = false;
    const stops: Unlisten[] = [];
    // A listener that comes once the effect is gone is stopped at once.
    const keep = (stop: Unlisten) => (gone ? stop() : void stops.push(stop));
    listen<AnalysisProgress>('analysis-progress', setProgress).then(keep, () => {});
    listen<AnalysisWarning>('analysis-warning', (warning) =>
      setAnalysisNotes((notes) => [...notes, warning.message]),
    ).then(keep, () => {});
    listen<ScanUpload>('scan-upload', (upload) => setUploadProblem(uploadProblemOf(upload))).then(
      keep,
      () => {},
    );
    reloadScans();
    checkAuth();
    return () => {
      gone = true;
      for (const stop of stops) stop();
    };
  }, [reloadScans, checkAuth]);

  // A first look works as the whole report does, but for what needs all of it: "Source only"
  // and Export are disabled while the rest loads.
  const showReport = (report: ReportHeads, files?: number) => (
    <ReportView
      key={reportKey}
      report={report}
      files={files}
      selected={selectedPath}
      onSelect={setSelectedPath}
      view={reportView}
      onView={setReportView}
      codeOnly={codeOnly}
      onToggleCodeOnly={toggleCodeOnly}
      loading={loading}
      onExport={exportReport}
      exported={savedPath != null}
      onBack={closeReport}
      mapSize={mapSize}
    />
  );

  const signedIn = authChecked && user != null;
  // The report's fonts are laid out once the signed-in window has been painted, not before.
  const fontsReady = usePaintedSince(signedIn) && signedIn;
  // The report view is drawn once, unseen, on the overview, after the fonts.
  const [warmed, setWarmed] = useState(false);
  const warmedUp = useCallback(() => setWarmed(true), []);
  const warmUp = fontsReady && !warmed && tab === 'overview' && !loading;
  let main = null;
  if (!authChecked) {
    main = <SignInScreen status={null} onSignedIn={signIn} onRetry={checkAuth} checking />;
  } else if (user == null) {
    main = <SignInScreen status={authStatus} onSignedIn={signIn} onRetry={checkAuth} />;
  } else if (loading) {
    main = firstLook ? showReport(firstLook.report, firstLook.files) : <ProgressView progress={progress} />;
  } else if (errorMessage != null) {
    main = <ErrorPanel text={errorMessage} />;
  } else if (tab === 'overview') {
    main = (
      <OverviewView
        scans={scanList}
        onOpenRepo={openRepository}
        onOpenScan={openScan}
        onViewAll={() => setTab('scans')}
      />
    );
  } else if (tab === 'account') {
    main = <AccountView user={user} uploadProblem={uploadProblem} onSignedOut={() => setUser(null)} />;
  } else if (openReport) {
    main = showReport(openReport);
  } else {
    main = (
      <ScansView
        scans={scanList}
        loading={loading}
        onOpenRepo={openRepository}
        onOpenScan={openScan}
        onRescan={rescan}
        onDelete={removeScan}
        onClear={clearHistory}
      />
    );
  }

  return (
    <div class="app">
      <TitleBar
        leading={
          signedIn ? (
            <button type="button" title="Overview" onClick={goToOverview}>
              <Wordmark />
            </button>
          ) : (
            <Wordmark />
          )
        }
      />
      <main class="app-main">
        {main}
        {signedIn && analysisNotes.length > 0 && (
          <AnalysisNotes notes={analysisNotes} onDismiss={() => setAnalysisNotes([])} />
        )}
      </main>
      {signedIn && (
        <BottomNav active={tab} onChange={setTab} onOpenRepo={openRepository} loading={loading} />
      )}
      {fontsReady && <ReportFonts />}
      {warmUp && <ReportWarmup onDone={warmedUp} />}
      {/* Drawn at the title bar's right end; last in the page, so last in the Tab order. */}
      <WindowControls />
    </div>
  );
}
