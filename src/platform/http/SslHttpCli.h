#pragma once

#include <string>

#include "platform/http/HttpCli.h"

// TLS settings of an HTTPS client. By default the server's certificate is
// checked against the system's trusted authorities and its name against the
// host of the address.
struct TSslContext {
  bool VerifyPeer = true;
  bool VerifyHost = true;
  // A file of trusted authorities (PEM) used instead of the system's; empty:
  // the system's.
  std::string CAFile;
};

// The HTTPS client: a THttpCli that may also speak TLS.
class TSslHttpCli : public THttpCli {
 public:
  TSslContext SslContext;

 protected:
  const char* allowedProtocols() const override;
  void applyTls(void* curl) override;
};
