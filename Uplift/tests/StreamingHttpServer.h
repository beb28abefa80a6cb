#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace uplift::testing {

// An HTTP/1.1 server on 127.0.0.1 that runs on a thread of its own, as a remote server would, so
// it goes on sending while the client's main thread is busy. /feed.json answers with the feed;
// any other path with the file: a block repeated up to a byte count, sent without announcing its
// length and ended by closing the connection. The file can stop after a number of bytes until
// it is let go on. One connection at a time.
class StreamingHttpServer {
public:
    using Clock = std::chrono::steady_clock;

    StreamingHttpServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        auto* name = reinterpret_cast<sockaddr*>(&address);
        if (listener_ < 0 || ::bind(listener_, name, length) != 0 || ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, name, &length) != 0)
            throw std::runtime_error("the streaming server cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~StreamingHttpServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    void setFeed(QByteArray feed) {
        std::lock_guard lock(mutex_);
        feed_ = std::move(feed);
    }
    void setFile(QByteArray block, qint64 bytes) {
        std::lock_guard lock(mutex_);
        block_ = std::move(block);
        fileBytes_ = bytes;
    }
    // The file stops after `bytes` until release().
    void holdAfter(qint64 bytes) {
        std::lock_guard lock(mutex_);
        holdAfter_ = bytes;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holdAfter_ = -1;
        }
        changed_.notify_all();
    }

    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path)); }

    // The file's bytes the client has taken so far.
    qint64 fileBytesSent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

    // Waits up to `guard` until the file stops where it is held; false if it does not.
    bool waitUntilHeld(std::chrono::milliseconds guard) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, guard, [&] { return held_; });
    }

    // Waits up to `guard` until the file is sent whole, or the client has taken none of it for
    // `quiet` after taking some; false if neither happens.
    bool waitUntilSentOrRefused(std::chrono::milliseconds quiet, std::chrono::milliseconds guard) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, guard, [&] {
            return finished_ || (sent_ > 0 && Clock::now() - lastTaken_ >= quiet);
        });
    }

private:
    void serve() {
        for (int client; (client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const bool isFeed = request.starts_with("GET /feed.json ");
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
            QByteArray feed;
            {
                std::lock_guard lock(mutex_);
                feed = feed_;
            }
            if (isFeed) head += "Content-Length: " + std::to_string(feed.size()) + "\r\n";
            head += "\r\n";
            const bool open = sendAll(client, head.data(), qint64(head.size()));
            if (isFeed && open) sendAll(client, feed.constData(), feed.size());
            if (!isFeed && open) sendFile(client);
            ::close(client);
        }
    }

    void sendFile(int client) {
        std::unique_lock lock(mutex_);
        for (qint64 offset = 0; offset < fileBytes_;) {
            held_ = holdAfter_ >= 0 && offset >= holdAfter_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return stopping_ || holdAfter_ < 0 || offset < holdAfter_; });
            held_ = false;
            if (stopping_) return;
            qint64 size = std::min<qint64>(block_.size(), fileBytes_ - offset);
            if (holdAfter_ >= 0) size = std::min(size, holdAfter_ - offset);
            lock.unlock();
            const bool open = sendAll(client, block_.constData(), size, true);
            lock.lock();
            if (!open) return;
            offset += size;
        }
        finished_ = true;
        changed_.notify_all();
    }

    // Sends without blocking, so that a client that stops taking the file is noticed: every
    // 50 ms without progress wakes the waiters to look.
    bool sendAll(int socket, const char* data, qint64 size, bool isFile = false) {
        while (size > 0) {
            const ssize_t sent = ::send(socket, data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                changed_.notify_all();
                pollfd writable{socket, POLLOUT, 0};
                ::poll(&writable, 1, 50);
                std::lock_guard lock(mutex_);
                if (stopping_) return false;
                continue;
            }
            if (sent <= 0) return false;
            data += sent;
            size -= sent;
            if (isFile) {
                std::lock_guard lock(mutex_);
                sent_ += sent;
                lastTaken_ = Clock::now();
            }
        }
        return true;
    }

    int listener_ = -1;
    quint16 port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QByteArray feed_;
    QByteArray block_;
    qint64 fileBytes_ = 0;
    qint64 holdAfter_ = -1;
    qint64 sent_ = 0;
    Clock::time_point lastTaken_;
    bool held_ = false;
    bool finished_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace uplift::testing
