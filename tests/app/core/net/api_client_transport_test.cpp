// The client against servers that misbehave below HTTP: answers cut short by a closed connection,
// more concurrent slow answers than Qt opens connections for, and a server that never accepts.
#include "support/service_stack.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovra {
namespace {

using testing::awaitTask;
using testing::FakeReply;

// Answers every request on a connection with the same raw bytes, then closes the connection.
class RawAnswerServer {
 public:
  explicit RawAnswerServer(QByteArray answer) : m_answer(std::move(answer)) {
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answerWhenComplete(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
  QString apiBaseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m_server.serverPort()); }

 private:
  // Waits for the whole request (headers and the body its Content-Length announces) before answering.
  void answerWhenComplete(QTcpSocket *socket) {
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    qsizetype bodyLength = 0;
    for (const QByteArray &line : buffer.left(headerEnd).split('\n')) {
      if (line.toLower().startsWith("content-length:")) bodyLength = line.mid(15).trimmed().toLongLong();
    }
    if (buffer.size() < headerEnd + 4 + bodyLength) return;
    m_pending.remove(socket);
    socket->write(m_answer);
    socket->disconnectFromHost();
  }

  QByteArray m_answer;
  QTcpServer m_server;
  QHash<QTcpSocket *, QByteArray> m_pending;
};

// A listening socket whose accept queue is full and never drained: the kernel drops every further
// connection attempt, so a client stays in its connect phase.
class NeverAcceptingServer {
 public:
  NeverAcceptingServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listener, 0) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
    // A backlog of 0 holds one finished handshake; this connection takes that place.
    m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(m_filler, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) m_port = 0;
  }
  ~NeverAcceptingServer() {
    ::close(m_filler);
    ::close(m_listener);
  }

  quint16 port() const { return m_port; }

 private:
  int m_listener = -1;
  int m_filler = -1;
  quint16 m_port = 0;
};

class ApiClientTransportTest : public testing::ServiceStack {};

TEST_F(ApiClientTransportTest, AnAnswerCutShortIsARetryableNetworkFailure) {
  const struct {
    const char *name;
    QByteArray method;
    bool list;
    QByteArray answer;
  } cases[] = {
      {"GET, length announced, a whole object sent", "GET", false,
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 64\r\n\r\n{\"ok\":true}"},
      {"POST, length announced, half an object sent", "POST", false,
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 64\r\n\r\n{\"ok\":tr"},
      {"GET list, chunked, a whole chunk and no last chunk", "GET", true,
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
       "a\r\n[{\"id\":1},\r\n"},
      {"POST, chunked, cut inside a chunk", "POST", false,
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
       "20\r\n{\"ok\":"},
      {"error status, length announced", "GET", false,
       "HTTP/1.1 500 Oops\r\nContent-Type: application/json\r\nContent-Length: 64\r\n\r\n{\"message\":\"x\"}"},
  };
  for (const auto &c : cases) {
    RawAnswerServer server(c.answer);
    ASSERT_TRUE(server.listen());
    settings.apiBaseUrl = server.apiBaseUrl();
    rebuildClient();
    AppErrorPtr error;
    try {
      if (c.list)
        awaitTask(client->getList(QStringLiteral("/cut")));
      else if (c.method == "POST")
        awaitTask(client->post(QStringLiteral("/cut"), nlohmann::ordered_json{{"a", 1}}));
      else
        awaitTask(client->get(QStringLiteral("/cut")));
    } catch (const AppError &caught) {
      error = caught.clone();
    }
    if (!error) {
      ADD_FAILURE() << c.name << ": a cut-short answer was taken as a success";
      continue;
    }
    EXPECT_TRUE(error->is<NetworkError>()) << c.name << " " << error->toString().toStdString();
    EXPECT_EQ(error->code(), AppErrorCode::networkUnreachable) << c.name << " " << error->toString().toStdString();
    EXPECT_TRUE(error->retryable()) << c.name;
  }

  // Whole answers: without a length or chunks the closed connection is what ends the body; a
  // compressed body is longer once inflated than the length announced for it, and shorter for tiny ones.
  const QByteArray deflated = qCompress(QByteArrayLiteral("{\"ok\":true}")).mid(4);  // zlib stream
  const QByteArray wholeAnswers[] = {
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"ok\":true}",
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: deflate\r\nContent-Length: " +
          QByteArray::number(deflated.size()) + "\r\n\r\n" + deflated,
  };
  for (const QByteArray &answer : wholeAnswers) {
    RawAnswerServer whole(answer);
    ASSERT_TRUE(whole.listen());
    settings.apiBaseUrl = whole.apiBaseUrl();
    rebuildClient();
    EXPECT_EQ(awaitTask(client->get(QStringLiteral("/cut")))["ok"], true) << answer.left(120).toStdString();
  }
}

// Qt runs at most six connections per host and queues the rest; the wait in that queue is not a
// connection attempt and must not be timed as one.
TEST_F(ApiClientTransportTest, SlowAnswersBeyondQtsConnectionLimitAllSucceed) {
  settings.connectTimeout = std::chrono::milliseconds(1000);
  settings.receiveTimeout = std::chrono::milliseconds(4000);
  rebuildClient();
  service.script("GET", "/slow", FakeReply::json(200, {{"ok", true}}).delayed(1300), 10);
  std::vector<QCoro::Task<nlohmann::json>> calls;
  for (int i = 0; i < 10; ++i) calls.push_back(client->get(QStringLiteral("/slow")));
  for (int i = 0; i < 10; ++i) {
    try {
      EXPECT_EQ(awaitTask(std::move(calls[i]), 20000)["ok"], true) << "request " << i + 1;
    } catch (const AppError &error) {
      ADD_FAILURE() << "request " << i + 1 << ": " << error.toString().toStdString();
    }
  }
  EXPECT_EQ(service.received(QStringLiteral("/slow")).size(), 10);
}

TEST_F(ApiClientTransportTest, ARequestCancelledWhileQueuedNeverReachesTheServer) {
  service.script("GET", "/slow", FakeReply::json(200, {{"ok", true}}).delayed(600), 6);
  std::vector<QCoro::Task<nlohmann::json>> running;
  for (int i = 0; i < 6; ++i) running.push_back(client->get(QStringLiteral("/slow")));
  ApiRequest queued;
  queued.method = "GET";
  queued.path = QStringLiteral("/queued");
  queued.cancelToken = std::make_shared<ApiCancelToken>();
  QTimer::singleShot(50, queued.cancelToken.get(), &ApiCancelToken::cancel);
  const AppErrorPtr error = failureOf(client->sendForObject(queued));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), AppErrorCode::cancelled);
  for (auto &call : running) EXPECT_EQ(awaitTask(std::move(call))["ok"], true);
  EXPECT_TRUE(service.received(QStringLiteral("/queued")).isEmpty());
}

TEST_F(ApiClientTransportTest, AServerThatNeverAcceptsTimesOutOnTheConnectLimit) {
  NeverAcceptingServer server;
  ASSERT_NE(server.port(), 0);
  settings.apiBaseUrl = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(server.port());
  settings.connectTimeout = std::chrono::milliseconds(300);
  settings.receiveTimeout = std::chrono::milliseconds(5000);
  rebuildClient();
  const AppErrorPtr error = failureOf(client->get(QStringLiteral("/never")));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), AppErrorCode::networkTimeout) << error->toString().toStdString();
  EXPECT_EQ(error->message(), QStringLiteral("连接超时"));
}

}  // namespace
}  // namespace ovra
