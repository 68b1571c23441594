#include "ui/SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "platform/ConnectionHandle.h"
#include "platform/PrivateFolder.h"
#include "service/IndexService.h"
#include "service/InstanceProtocol.h"

namespace trovander {

namespace {
QByteArray bytesOf(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}
const QByteArray kAsk = bytesOf(kFrontAsk);
const QByteArray kAnswer = bytesOf(kFrontAnswer);
const QByteArray kSearch = bytesOf(kSearchAsk);
// How long a later start waits for the running copy; a copy busy in a long rebuild still answers at its
// next yield, well within this.
constexpr int kConnectWaitMs = 1000;
constexpr int kAnswerWaitMs = 5000;
}  // namespace

SingleInstance::SingleInstance(const std::string& indexPath, std::function<void()> front)
    : key_(instanceKey(indexPath)), front_(std::move(front)) {
    // Without a private folder the program runs on without the guard rather than trust a shared one.
    if (key_.isEmpty()) return;
    // Two starts at the same moment: the lock makes one of them look and listen before the other looks.
    QLockFile lock(QFileInfo(key_).isAbsolute()
                       ? key_ + QStringLiteral(".lock")
                       : QDir(QDir::tempPath()).filePath(key_ + QStringLiteral(".lock")));
    lock.tryLock(kAnswerWaitMs);
    QLocalSocket probe;
    probe.connectToServer(key_);
    // A listener of another user's (root's, say) is not a copy of ours: it is never believed, and its
    // name is taken over.
    if (probe.waitForConnected(kConnectWaitMs) && peerIsThisUser(probe.socketDescriptor())) {
        outcome_ = Outcome::AlreadyRunning;
        probe.write(kAsk);
        probe.flush();
        QByteArray reply;
        while (!reply.contains('\n') && probe.waitForReadyRead(kAnswerWaitMs)) reply += probe.readAll();
        answered_ = reply == kAnswer;
        probe.disconnectFromServer();
        return;
    }
    probe.abort();
    listen();
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::listen() {
    server_ = std::make_unique<QLocalServer>();
    // Only this user's copies may ask.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(key_)) {
        // Nobody answered, so what is there was left by a copy that was killed: take its place.
        QLocalServer::removeServer(key_);
        if (!server_->listen(key_)) {
            // The program runs on without the guard rather than refusing to start.
            server_.reset();
            return;
        }
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection())
            if (admit(socket)) serve(socket);
    });
}

bool SingleInstance::admit(QLocalSocket* socket) {
    const auto close = [](QLocalSocket* s) {
        s->abort();
        s->deleteLater();
    };
    if (connections_.size() >= size_t(kMaxConnections)) {
        const auto idle = std::find_if(connections_.begin(), connections_.end(),
                                       [](const Connection& c) { return !c.asked; });
        if (idle == connections_.end()) {
            close(socket);
            return false;
        }
        QLocalSocket* oldest = idle->socket;
        connections_.erase(idle);
        close(oldest);
    }
    connections_.push_back({socket, false});
    QObject::connect(socket, &QObject::destroyed, server_.get(), [this, socket] {
        std::erase_if(connections_, [socket](const Connection& c) { return c.socket == socket; });
    });
    // Connected before the answering side reads the line, so it still sees the line whole.
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) return;
        for (Connection& c : connections_)
            if (c.socket == socket) c.asked = true;
    });
    QTimer::singleShot(kQuestionWaitMs, socket, [this, socket, close] {
        const auto it = std::find_if(connections_.begin(), connections_.end(),
                                     [socket](const Connection& c) { return c.socket == socket; });
        if (it != connections_.end() && !it->asked) {
            connections_.erase(it);
            close(socket);
        }
    });
    return true;
}

void SingleInstance::serve(QLocalSocket* socket) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // What came so far: a question is answered only once it is whole.
    auto received = std::make_shared<QByteArray>();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, received] {
        // Anything but the questions below is ignored: the socket is this user's, but no input is trusted.
        if (received->size() + socket->bytesAvailable() >
            qint64(kSearch.size() + kMaxSearchRequestBytes + 4)) {
            socket->abort();
            return;
        }
        *received += socket->readAll();
        if (received->startsWith(kSearch)) {
            serveSearch(socket, *received);
            return;
        }
        if (*received == kAsk) {
            serveFront(socket);
            return;
        }
        if (kAsk.startsWith(*received) || kSearch.startsWith(*received)) return;  // more to come
        socket->abort();
    });
}

void SingleInstance::serveFront(QLocalSocket* socket) {
    if (front_) front_();
    socket->write(kAnswer);
    socket->flush();
    socket->disconnectFromServer();
}

void SingleInstance::serveSearch(QLocalSocket* socket, const QByteArray& received) {
    SearchRequest request;
    const std::string_view body(received.constData() + kSearch.size(),
                                static_cast<size_t>(received.size() - kSearch.size()));
    const Decoded decoded = decodeSearchRequest(body, request);
    if (decoded == Decoded::NeedMore) return;
    // The names of the index are this user's: a peer of another user's is told nothing, whatever the
    // socket's mode let through. Without a service (still starting) the asker reads the index itself.
    if (decoded == Decoded::Bad || !searches_ || !peerIsThisUser(socket->socketDescriptor())) {
        socket->abort();
        return;
    }
    // Nothing more is read from this connection. Where the system gives the connection a handle of its
    // own, the service's thread sends the answer on it the moment it is framed, and this socket object is
    // done with; what the connection does not take at once (a long answer to an asker that reads slowly)
    // comes back here to be written as it reads. Elsewhere the socket object writes it all. Either way it
    // goes nowhere when the asker has left.
    QObject::disconnect(socket, &QLocalSocket::readyRead, socket, nullptr);
    auto handle = std::make_shared<ConnectionHandle>(ConnectionHandle::duplicate(socket->socketDescriptor()));
    QPointer<QLocalSocket> writer = socket;
    if (handle->valid()) {
        writer = nullptr;
        socket->abort();
        socket->deleteLater();
    }
    QObject* context = writer ? static_cast<QObject*>(writer) : server_.get();
    searches_->searchForSocket(
        std::move(request),
        [handle](std::string answer) -> std::string {
            if (!handle->valid()) return answer;
            const std::optional<size_t> sent = handle->sendWithoutWaiting(answer);
            if (sent && *sent < answer.size()) return answer.substr(*sent);
            // All sent, or the asker has gone: the connection ends here.
            const ConnectionHandle done = std::move(*handle);
            return {};
        },
        context,
        [server = server_.get(), writer, handle](std::string rest) {
            QLocalSocket* out = writer;
            if (!out) {
                out = new QLocalSocket(server);
                if (!handle->valid() ||
                    !out->setSocketDescriptor(handle->native(), QLocalSocket::ConnectedState,
                                              QIODevice::WriteOnly)) {
                    delete out;
                    return;
                }
                handle->release();  // the socket object closes it from now on
                QObject::connect(out, &QLocalSocket::disconnected, out, &QObject::deleteLater);
            }
            out->write(rest.data(), static_cast<qint64>(rest.size()));
            out->disconnectFromServer();
        });
}

void SingleInstance::bringProgramToFront() {
    QWidget* modal = QApplication::activeModalWidget();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w == modal) continue;
        w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        w->raise();
        w->activateWindow();
    }
    if (modal) {
        modal->setWindowState(modal->windowState() & ~Qt::WindowMinimized);
        modal->raise();
        modal->activateWindow();
    }
}

}  // namespace trovander
