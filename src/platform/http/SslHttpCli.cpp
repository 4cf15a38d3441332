/*
 * Allows https besides http and applies the TLS settings on each request, after performHere has
 * reset the handle.
 */
#include "platform/http/SslHttpCli.h"

#include <curl/curl.h>

const char* TSslHttpCli::allowedProtocols() const { return "http,https"; }

void TSslHttpCli::applyTls(void* handle) {
  CURL* curl = static_cast<CURL*>(handle);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, SslContext.VerifyPeer ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, SslContext.VerifyHost ? 2L : 0L);
  // Without a CAFile, libcurl keeps its default CA certificates.
  if (!SslContext.CAFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, SslContext.CAFile.c_str());
}
