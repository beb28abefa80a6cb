/*
 * Serves fixed HTTP/1.1 answers on the loopback interface from the test's event loop. setResponse
 * and setStalling fill a table of answers keyed by path before a client asks. serve buffers each
 * socket's bytes until the request head is complete, then counts the request under its path and
 * writes the status, length and body before closing. A path never set answers 404. A stalling path
 * is counted but never answered, so the client waits until it gives up or cancels.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace uplift::testing {

// A small HTTP/1.1 server on 127.0.0.1 for the tests: each path answers with a fixed status
// and body; a path marked as stalling accepts the request and never answers. It runs on the
// test's own event loop and closes each connection after its answer.
class LoopbackHttpServer : public QObject {
public:
    LoopbackHttpServer() {
        // Each socket is parented to the server, so it goes when the server does. Each burst of
        // data re-enters serve, which accumulates bytes until the head arrives.
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
        // With no port given, the system picks a free one; url() reads the port actually bound.
        server_.listen(QHostAddress::LocalHost);
    }

    void setResponse(const QString& path, QByteArray body, int status = 200) {
        responses_[path] = {status, std::move(body), false};
    }
    // This replaces any earlier answer for the path, including a normal one.
    void setStalling(const QString& path) { responses_[path] = {0, {}, true}; }

    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }
    int requestCount(const QString& path) const { return requests_.value(path); }

private:
    struct Response {
        int status = 200;
        QByteArray body;
        bool stall = false;
    };

    void serve(QTcpSocket* socket) {
        QByteArray& request = pending_[socket];
        request += socket->readAll();
        // Until the blank line that ends the head arrives, the bytes stay buffered in pending_.
        if (!request.contains("\r\n\r\n")) return;
        // The path is the request line's second word, taken raw: "GET /feed.json HTTP/1.1" gives
        // "/feed.json", and a query string would stay attached.
        const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
        const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
        pending_.remove(socket);
        // The request is counted before the stall check, so requestCount also sees requests that
        // are never answered.
        ++requests_[path];
        const auto found = responses_.find(path);
        const Response response = found != responses_.end() ? *found : Response{404, "not found", false};
        // A stalled socket stays open with no answer. Its buffered bytes were already dropped from
        // pending_.
        if (response.stall) return;
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        answer += "Content-Type: application/octet-stream\r\n";
        answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        answer += "Connection: close\r\n\r\n";
        answer += response.body;
        socket->write(answer);
        // Content-Length tells the client where the body ends. Closing afterwards limits each
        // connection to one request.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QString, Response> responses_;
    QHash<QString, int> requests_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

}  // namespace uplift::testing
