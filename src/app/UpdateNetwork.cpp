// SPDX-License-Identifier: GPL-3.0-or-later
// Update addresses, the limits of the update requests and their failure texts.
#include "UpdateNetwork.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

const char *const kOverrideVariable = "ZENTRIQ_UPDATE_URL";
// Counted in followRedirect() before each hop is replaced: the first request plus five followed
// redirects make six hops at most, and a sixth redirect ends the request with TooManyRedirects.
constexpr int kMaxRedirects = 5;

// Looked up under the "UpdateNetwork" context, so translation files must use that context for
// these source strings.
QString text(const char *chinese)
{
    return QCoreApplication::translate("UpdateNetwork", chinese);
}

// One GET of getLimited(), hop by hop: each hop is a reply of the network library with
// redirects left to us, its read buffer bounded so a fast server is held back by the socket
// instead of piling up in memory, and aborted (its connection closed) the moment a rule ends
// the request. The body goes to `receive`; this reply itself holds none.
class LimitedReply : public QNetworkReply
{
    Q_OBJECT

public:
    // Set only by stop(), and only the first reason is kept. None means the reply ended through
    // the hop's own finished signal, with or without a network error.
    enum class Stop {
        None,
        Stalled,
        TookTooLong,
        TooLarge,
        RedirectRefused,
        TooManyRedirects,
        BadRedirect,
        ReceiverRefused,
        Cancelled
    };

    // Both timers start before the first hop. The total timer runs across every hop and is never
    // restarted. The idle timer restarts on each header or data signal of the current hop.
    LimitedReply(QNetworkAccessManager &manager, const QNetworkRequest &request, const RequestLimits &limits,
                 std::function<bool(const QByteArray &)> receive)
        : QNetworkReply(&manager), manager(manager), limits(limits), receive(std::move(receive))
    {
        setRequest(request);
        setOperation(QNetworkAccessManager::GetOperation);
        // Opened so the reply counts as readable, yet readData() yields nothing: callers get the
        // body only through `receive`.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        idle.setSingleShot(true);
        total.setSingleShot(true);
        connect(&idle, &QTimer::timeout, this, [this] { stop(Stop::Stalled); });
        connect(&total, &QTimer::timeout, this, [this] { stop(Stop::TookTooLong); });
        idle.start(limits.idleTimeoutMs);
        total.start(limits.totalTimeoutMs);
        startHop(request.url());
    }

    // The hop is the manager's child, not ours: a manager being deleted deletes both of us
    // from its own list, so the hop is only given back here, never deleted.
    ~LimitedReply() override { dropHop(); }

    // Finishes synchronously through stop(). Once finished, a later abort() or limit changes
    // nothing.
    void abort() override { stop(Stop::Cancelled); }

    Stop stopReason() const { return stopped; }
    qint64 byteLimit() const { return limits.maxBytes; }

protected:
    qint64 readData(char *, qint64) override { return -1; }

private:
    void startHop(const QUrl &url)
    {
        // The current hop's address. followRedirect() resolves a relative Location against it and
        // compares its host and scheme with it.
        setUrl(url);
        QNetworkRequest request(this->request());
        request.setUrl(url);
        // Redirect answers reach metaDataChanged as ordinary replies, so followRedirect() can
        // check each one.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        hop = manager.get(request);
        hop->setReadBufferSize(kReadBufferBytes);
        // Headers are answers too: the server is not stalling.
        connect(hop, &QNetworkReply::metaDataChanged, this, [this] {
            idle.start();
            // Only a final answer's Content-Length is checked; a redirect has already been
            // replaced by the next hop here.
            if (!followRedirect())
                checkAnnouncedLength();
        });
        connect(hop, &QNetworkReply::readyRead, this, [this] {
            idle.start();
            takeArrived();
        });
        // Progress is the current hop's own, so its counts start again after each redirect.
        connect(hop, &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
        connect(hop, &QNetworkReply::finished, this, [this] {
            // On an error, bytes still unread are not passed to `receive`.
            if (hop->error() == QNetworkReply::NoError)
                takeArrived();
            // takeArrived() may already have ended the reply with a stop reason; finishing again
            // would emit finished twice.
            if (!isFinished())
                finish(hop->error(), hop->errorString());
        });
    }

    // Bytes are counted before `receive` sees them, so a block crossing the limit is never handed
    // on. With maxBytes 1000, received 900 and a 200-byte block, the count becomes 1100 and the
    // request stops without passing those 200 bytes.
    void takeArrived()
    {
        // Skips empty reads, so `receive` never gets an empty block.
        if (isFinished() || hop->bytesAvailable() <= 0)
            return;
        const QByteArray block = hop->readAll();
        received += block.size();
        if (received > limits.maxBytes)
            stop(Stop::TooLarge);
        else if (!receive(block))
            stop(Stop::ReceiverRefused);
    }

    // Without a Content-Length header the QVariant is invalid and nothing is refused here;
    // takeArrived() still bounds the body.
    void checkAnnouncedLength()
    {
        const QVariant length = hop->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.maxBytes)
            stop(Stop::TooLarge);
    }

    // False when the hop's answer is no redirect; else moves on to the next hop, or stops
    // when that is not allowed.
    bool followRedirect()
    {
        // 300 and 304 are not in this list, so such an answer is treated as final and its body
        // passed on.
        static const int redirectStatus[] = {301, 302, 303, 307, 308};
        const int status = hop->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (std::find(std::begin(redirectStatus), std::end(redirectStatus), status) == std::end(redirectStatus))
            return false;
        // A missing Location gives an empty URL and a malformed one fails strict parsing: both end
        // as BadRedirect.
        const QUrl location = QUrl::fromEncoded(hop->rawHeader("Location"), QUrl::StrictMode);
        if (location.isEmpty() || !location.isValid()) {
            stop(Stop::BadRedirect);
            return true;
        }
        const QUrl next = url().resolved(location);
        const bool sameHost = next.host().compare(url().host(), Qt::CaseInsensitive) == 0;
        const bool downgrade = url().scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https");
        if (!sameHost || downgrade || !updateAddressRefusal(next).isEmpty()) {
            stop(Stop::RedirectRefused);
            return true;
        }
        if (redirects == kMaxRedirects) {
            stop(Stop::TooManyRedirects);
            return true;
        }
        ++redirects;
        // The old hop is disconnected first, so its later finished signal cannot finish this
        // reply.
        dropHop();
        startHop(next);
        return true;
    }

    void stop(Stop reason)
    {
        if (isFinished())
            return;
        stopped = reason;
        // Every stop sets the same error code; requestFailure() reads the reason instead, and this
        // English text is never shown.
        finish(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    }

    // Reached only while unfinished, because both callers check isFinished() first. This is what
    // keeps finished to a single emission.
    void finish(QNetworkReply::NetworkError code, const QString &englishText)
    {
        idle.stop();
        total.stop();
        // The status is copied before the hop goes, so httpStatusSuffix() can read it from this
        // reply.
        if (hop)
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, hop->attribute(QNetworkRequest::HttpStatusCodeAttribute));
        if (code != QNetworkReply::NoError)
            setError(code, englishText);
        dropHop();
        // Marked finished before emitting, so handlers and any re-entrant stop() already see it
        // finished.
        setFinished(true);
        emit finished();
    }

    // Unread bytes and the connection go with the hop: an unfinished one is aborted, which
    // closes its socket.
    void dropHop()
    {
        // The pointer is cleared and the hop disconnected before abort(), so a finished signal the
        // abort may emit reaches no handler here.
        QNetworkReply *done = std::exchange(hop, nullptr).get();
        if (!done)
            return;
        done->disconnect(this);
        if (!done->isFinished())
            done->abort();
        // Deferred deletion, because this can run inside one of the hop's own signals, such as
        // metaDataChanged when a redirect is followed.
        done->deleteLater();
    }

    // What the network library may hold unread per request; the socket holds back the rest.
    static constexpr qint64 kReadBufferBytes = 64 * 1024;

    QNetworkAccessManager &manager;
    RequestLimits limits;
    std::function<bool(const QByteArray &)> receive;
    // The request on its way to the current address; a child of the manager, which may
    // delete it first.
    QPointer<QNetworkReply> hop;
    QTimer idle;
    QTimer total;
    qint64 received = 0;
    int redirects = 0;
    Stop stopped = Stop::None;
};

// Only when the reply carries a status, for example 404 gives " (HTTP 404)".
QString httpStatusSuffix(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? QStringLiteral(" (HTTP %1)").arg(status.toInt()) : QString();
}

// A status is appended only for errors that come from an HTTP answer. Unknown errors, and any code
// not listed, fall through to the closing text.
QString networkErrorText(const QNetworkReply &reply)
{
    switch (reply.error()) {
    case QNetworkReply::NoError:
        return {};
    case QNetworkReply::ConnectionRefusedError:
        return text("服务器拒绝连接");
    case QNetworkReply::RemoteHostClosedError:
        return text("服务器提前断开了连接");
    case QNetworkReply::HostNotFoundError:
        return text("找不到服务器");
    case QNetworkReply::TimeoutError:
        return text("连接服务器超时");
    case QNetworkReply::OperationCanceledError:
        return text("请求已取消");
    case QNetworkReply::SslHandshakeFailedError:
        return text("无法建立安全连接 (服务器证书不受信任或无效)");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return text("网络暂时不可用");
    case QNetworkReply::TooManyRedirectsError:
        return text("服务器重定向次数过多");
    case QNetworkReply::InsecureRedirectError:
        return text("服务器重定向到了不安全的地址");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return text("无法通过代理服务器连接");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return text("代理服务器要求身份验证");
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
        return text("服务器拒绝访问") + httpStatusSuffix(reply);
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentGoneError:
        return text("服务器上没有这个文件") + httpStatusSuffix(reply);
    case QNetworkReply::AuthenticationRequiredError:
        return text("服务器要求身份验证") + httpStatusSuffix(reply);
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::UnknownContentError:
        return text("服务器拒绝了请求") + httpStatusSuffix(reply);
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return text("服务器出错") + httpStatusSuffix(reply);
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return text("服务器的回应无法识别");
    case QNetworkReply::UnknownNetworkError:
        break;
    }
    return text("未知的网络错误");
}

} // namespace

QString updateManifestUrl()
{
    const QString override = qEnvironmentVariable(kOverrideVariable);
    // An empty variable counts as unset.
    return override.isEmpty() ? QStringLiteral("https://update.zentriq.studio/update.json") : override;
}

QString updateAddressRefusal(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        return QString();
    // A local test server needs no certificate; nothing else is fetched unencrypted.
    if (url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1")
        && !qEnvironmentVariableIsEmpty(kOverrideVariable))
        return QString();
    return QStringLiteral("只允许 HTTPS 地址: %1").arg(url.toDisplayString());
}

QNetworkReply *getLimited(QNetworkAccessManager &manager, const QNetworkRequest &request, const RequestLimits &limits,
                          std::function<bool(const QByteArray &)> receive)
{
    // The reply is created as a child of `manager`.
    return new LimitedReply(manager, request, limits, std::move(receive));
}

QString requestFailure(const QNetworkReply &reply)
{
    // Replies not made by getLimited() have no stop reason and get only the network error text.
    const auto *limited = qobject_cast<const LimitedReply *>(&reply);
    // The stop reason is read first, because every stop also sets OperationCanceledError, which on
    // its own would read as a plain cancellation.
    switch (limited ? limited->stopReason() : LimitedReply::Stop::None) {
    case LimitedReply::Stop::None:
        break;
    case LimitedReply::Stop::Stalled:
        return text("请求超时");
    case LimitedReply::Stop::TookTooLong:
        return text("请求用时过长");
    case LimitedReply::Stop::TooLarge:
        return text("服务器发送的数据超过了上限 (%1 字节)").arg(limited->byteLimit());
    case LimitedReply::Stop::RedirectRefused:
        return text("服务器重定向到了不允许的地址");
    case LimitedReply::Stop::TooManyRedirects:
        return text("服务器重定向次数过多 (超过 %1 次)").arg(kMaxRedirects);
    case LimitedReply::Stop::BadRedirect:
        return text("服务器的重定向没有有效的地址");
    // `receive` refusing the body is reported like an abort.
    case LimitedReply::Stop::ReceiverRefused:
    case LimitedReply::Stop::Cancelled:
        return text("请求已取消");
    }
    return networkErrorText(reply);
}

#include "UpdateNetwork.moc"
