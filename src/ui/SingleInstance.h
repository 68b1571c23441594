// One copy of the program per index: the first start listens on a local socket named after its index; a
// second start on the same index asks that copy to bring its window to the front, and goes no further.
#pragma once

#include <QLocalServer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/InstanceKey.h"

namespace trovander {

class SingleInstance {
  public:
    enum class Outcome {
        First,          // this copy runs: it listens for later starts
        AlreadyRunning  // another copy runs on the index and was asked to come to the front
    };

    // Claims the index for this process. `front` runs in the first copy each time a later start asks.
    explicit SingleInstance(const std::string& indexPath, std::function<void()> front = bringProgramToFront);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Outcome outcome() const { return outcome_; }
    // For AlreadyRunning: whether the running copy answered that its window is in front.
    bool answered() const { return answered_; }
    const QString& key() const { return key_; }

    // From now on a search asked on the socket (trovander-search) is answered by a job of service, which
    // must outlive this object or be taken back with null. Until then such a connection is closed unanswered,
    // and the asker reads the index itself.
    void answerSearches(class IndexService* service) { searches_ = service; }

    // Shows every window of the program that is up as a normal window, in front, the active modal one
    // (a message box) last so that it keeps the keyboard.
    static void bringProgramToFront();

    // At most this many connections are open at once, and one that has not sent a whole line within
    // kQuestionWaitMs is closed: any process of the user's may connect, and connections left open would
    // take the descriptors the index, the watches and the folder reads need.
    static constexpr int kMaxConnections = 64;
    static constexpr int kQuestionWaitMs = 2000;

  private:
    void listen();
    // Counts the connection in, closing the oldest that has not asked yet when all places are taken (or
    // this one, when every other is being answered), and closes it if it does not ask in time. False when
    // it was closed at once.
    bool admit(class QLocalSocket* socket);
    void serve(class QLocalSocket* socket);
    // The two questions a connection may ask, once its first line has said which.
    void serveFront(QLocalSocket* socket);
    void serveSearch(QLocalSocket* socket, const QByteArray& request);

    struct Connection {
        QLocalSocket* socket;
        bool asked;  // a whole line came: it is being answered and no longer idle
    };

    QString key_;
    std::function<void()> front_;
    // Oldest first. Before the server: its sockets, deleted with it, take themselves out of this.
    std::deque<Connection> connections_;
    std::unique_ptr<QLocalServer> server_;
    Outcome outcome_ = Outcome::First;
    bool answered_ = false;
    class IndexService* searches_ = nullptr;
};

}  // namespace trovander
