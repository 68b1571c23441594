// The composition root: every system backend is made here once and handed to the windows.
#include <QApplication>
#include <QDateTime>
#include <QSessionManager>
#include <cstdio>
#include <memory>

#include "platform/AssociationStore.h"
#include "platform/CommandLine.h"
#include "platform/DriveProbe.h"
#include "platform/FolderReader.h"
#include "platform/FolderWatch.h"
#include "platform/FreeMemory.h"
#include "platform/Launcher.h"
#include "platform/ProgramEnd.h"
#include "platform/WorkPool.h"
#include "service/IndexService.h"
#include "store/IndexStore.h"
#include "ui/DesktopUrlOpener.h"
#include "ui/Services.h"
#include "ui/SingleInstance.h"
#include "ui/StartUp.h"
#include "ui/WindowSet.h"
#include "ui/frmStart.h"

namespace {

// The threads for parallel work, the index's owner, the desktop's association store, launcher, drive probe,
// folder reader, URL opener, clock, event-loop yield and end-at-once, for as long as the process runs; the
// windows get them as services.
class SystemBackends {
  public:
    explicit SystemBackends(trovander::IndexStore& store)
        : associations_(trovander::makeSystemAssociationStore()),
          launcher_(trovander::makeSystemLauncher(*associations_)),
          drives_(trovander::makeSystemDriveProbe()),
          folders_(trovander::makeSystemFolderReader()),
          index_(store, &pool_) {
        services_.index = &index_;
        services_.pool = &pool_;
        services_.associations = associations_.get();
        services_.launcher = launcher_.get();
        services_.urls = &urls_;
        services_.drives = drives_.get();
        services_.folders = folders_.get();
        services_.end = &end_;
        services_.now = [] { return QDateTime::currentDateTime(); };
        services_.yield = [] { QCoreApplication::processEvents(); };
        // The index is kept current from now on, with a watch and a folder reader of its own.
        index_.startLive(trovander::makeSystemFolderWatch(), trovander::makeSystemFolderReader());
        // On the way out, the index records until when it was kept current, where it was.
        end_.setLastWord([this] { index_.stampIfLive(QDateTime::currentDateTime()); });
    }
    SystemBackends(const SystemBackends&) = delete;
    SystemBackends& operator=(const SystemBackends&) = delete;

    trovander::Services& services() { return services_; }

  private:
    // The one pool: the service's searches and the results list's sorts split their work over it. It
    // is made first and goes last, after everything that runs work on it.
    trovander::WorkPool pool_;
    std::unique_ptr<trovander::AssociationStore> associations_;
    std::unique_ptr<trovander::Launcher> launcher_;
    std::unique_ptr<trovander::DriveProbe> drives_;
    std::unique_ptr<trovander::FolderReader> folders_;
    trovander::DesktopUrlOpener urls_;
    trovander::ProgramEnd end_;
    // The store's one owner from here on. It goes before the drive probe and the folder reader that a
    // rebuild running on its thread uses: its end stops that rebuild and waits for its thread.
    trovander::IndexService index_;
    trovander::Services services_;
};

constexpr trovander::ProgramText kCommandLine{
    "trovander",
    "Usage: trovander [--help | --version]\n"
    "Finds any file or folder on the mounted drives by a part of its name, from an index of every drive.\n"
    "It takes no options: start it, then type a part of a name in its search window.\n"
    "Its index is Main.mdb beside the program when that folder can be written and the program is not\n"
    "installed; otherwise, and always for an installed copy, $XDG_DATA_HOME/trovander/Main.mdb\n"
    "(~/.local/share/trovander/Main.mdb when XDG_DATA_HOME is not set). See trovander(1).\n"};

}  // namespace

int main(int argc, char** argv) {
    // First of all: answering the command line makes no window, and touches neither the index nor the
    // instance socket (a --version must not bring a running copy to the front).
    if (const auto answer = trovander::answerNoArguments(kCommandLine, trovander::argumentsOf(argc, argv)))
        return trovander::deliver(*answer);

    // Before any thread starts: the memory of a burst goes back to the system once it has ended.
    trovander::returnLargeBlocksWhenFreed();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("trovander"));
    // Ties the windows to the installed desktop entry (its icon and name in task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral("trovander"));
    // The program ends only by its own decision (ProgramEnd), never because its last window closed.
    QApplication::setQuitOnLastWindowClosed(false);
    // A session manager would restart the program with "-session ID", which it refuses: it is never
    // restarted that way, the user starts it.
    QObject::connect(&app, &QGuiApplication::saveStateRequest,
                     [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); });

    const trovander::IndexLocation location = trovander::locateIndex();
    // A second copy on the same index would only wait for the first one's locks: it hands over and leaves.
    trovander::SingleInstance instance(location.path);
    if (instance.outcome() == trovander::SingleInstance::Outcome::AlreadyRunning) {
        std::fprintf(stderr, "Trovander is already running on %s; %s\n", location.path.c_str(),
                     instance.answered() ? "its window is brought to the front."
                                         : "it did not answer, so nothing else was started.");
        return 0;
    }
    // A missing, foreign, locked or read-only index: one message naming the file, no window, nothing written.
    const std::unique_ptr<trovander::IndexStore> Conn = trovander::openIndexOrExplain(location);
    if (!Conn) return 1;

    SystemBackends backends(*Conn);
    // trovander-search asks this copy from now on, answered from its names in memory.
    instance.answerSearches(backends.services().index);
    trovander::Windows windows(backends.services());
    windows.start().show();
    const int status = QApplication::exec();
    instance.answerSearches(nullptr);
    return status;
}
