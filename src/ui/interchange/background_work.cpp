#include "ui/interchange/background_work.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>

namespace kartolino {

bool runInBackground(QWidget *parent, const QString &label, std::function<void()> work) {
    QThread *thread = QThread::create(std::move(work));
    // A cancelled run is left to finish by itself; the thread cleans up after it.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);

    QProgressDialog progress(label, QStringLiteral("Abbrechen"), 0, 0, parent);
    progress.setObjectName(QStringLiteral("ProgressDialog"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    progress.setAutoReset(false);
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
