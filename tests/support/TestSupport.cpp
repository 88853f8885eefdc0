#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tnv::test {

MessageCatcher::MessageCatcher()
{
    m_previous = setMsgBoxHook([this](const QString& prompt) { messages << prompt; });
    m_previousAsk = setAskHook([this](const QString& prompt, const QString&) {
        questions << prompt;
        return answers.isEmpty() ? false : answers.takeFirst();
    });
}

MessageCatcher::~MessageCatcher()
{
    setMsgBoxHook(std::move(m_previous));
    setAskHook(std::move(m_previousAsk));
}

QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

namespace {
constexpr uid_t OrdinaryId = 65534;
}

OrdinaryUser::OrdinaryUser(const QString& folder) : m_wasRoot(::geteuid() == 0)
{
    if (!m_wasRoot)
        return;
    const auto give = [this](const QString& path) {
        if (::lchown(QFile::encodeName(path).constData(), OrdinaryId, OrdinaryId) != 0)
            m_ok = false;
    };
    give(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        give(it.next());
    // The group first: once the user is ordinary, it may not change its group.
    if (::setegid(OrdinaryId) != 0 || ::seteuid(OrdinaryId) != 0)
        m_ok = false;
}

OrdinaryUser::~OrdinaryUser()
{
    if (!m_wasRoot)
        return;
    if (::seteuid(0) != 0 || ::setegid(0) != 0)
        qFatal("could not become root again after running as an ordinary user");
}

bool setLocked(const QString& path, bool locked)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = locked ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace tnv::test
