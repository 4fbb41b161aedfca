#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace kavrel::platform {

/// Keeps a second copy of a program from running for the same user. The guard is
/// a lock file in the user's runtime folder (or the temporary folder); a lock left
/// behind by a crashed process is taken over.
class SingleInstance
{
public:
    /// folder: where the lock file lives; empty for the runtime folder.
    explicit SingleInstance(const QString& programName, const QString& folder = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// True when this guard holds the lock (now or already); false while another
    /// live process holds it.
    bool acquire();
    bool isHeld() const;
    void release();

    QString lockFilePath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace kavrel::platform
