// A real HTTP or HTTPS server on 127.0.0.1 for download tests: the program
// http_test_server.py (its paths are described there), started by the test
// and ended with it. The proxy variables of the test process are cleared, so
// nothing a test sends goes anywhere but this server.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace doubles {

class HttpTestServer {
 public:
  // Serves the files under root; with a certificate and its key, over TLS.
  explicit HttpTestServer(const QString& root, const QString& certificate = {}, const QString& key = {});
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // False when the server did not start; error() then says why.
  bool isRunning() const { return port_ != 0; }
  QString error() const { return error_; }
  quint16 port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https).
  QString url() const;
  // The requests that reached the server so far, as "GET /path".
  QStringList requests();

  // Makes a self-signed certificate for 127.0.0.1 with the openssl program:
  // folder/cert.pem and folder/key.pem. False with a reason in *error.
  static bool makeSelfSignedCertificate(const QString& folder, QString* error);

 private:
  QProcess process_;
  QString error_;
  quint16 port_ = 0;
  bool tls_ = false;
  QStringList requests_;
};

}  // namespace doubles
