#include "ui/interchange/background_work.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <limits>

namespace kartolino {

bool runInBackground(QWidget *parent, const QString &label, std::function<void()> work) {
    QThread *thread = QThread::create(std::move(work));
    // A cancelled run is left to finish by itself; the thread cleans up after it.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);

    QProgressDialog progress(label, QStringLiteral("Abbrechen"), 0, 0, parent);
    progress.setObjectName(QStringLiteral("ProgressDialog"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    // The box itself waits for a value that busy work never sets: shown here after a moment.
    progress.setMinimumDuration(std::numeric_limits<int>::max());
    QTimer::singleShot(400, &progress, [&progress] { progress.show(); });
    QEventLoop loop;
    bool finished = false;
    QObject::connect(thread, &QThread::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QObject::connect(&progress, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    return finished && !progress.wasCanceled();
}

} // namespace kartolino
