#pragma once

#include <memory>

#include "access/thrift/CassandraTypes.h"

// Calls built on top of the generated client.
class ICassandraExtender {
 public:
  virtual ~ICassandraExtender() = default;

  // The wrapped generated client.
  virtual TCassandraIface& NativeAPI() = 0;

  // Sends one batch mutation (atomic_batch_mutate when `atomic`, else
  // batch_mutate) and sends it again while the server answers with a time-out,
  // up to `retries` tries in all (at least 1, at most 16). An absent or empty
  // map sends nothing. The last time-out, and any other error, propagates.
  virtual void BatchMutate(const TMutationMap* mutations, TConsistencyLevel consistency, std::uint8_t retries,
                           bool atomic) = 0;
};

class TCassandraExtender : public ICassandraExtender {
 public:
  static constexpr int kMaxTries = 16;

  // `client` must be present and must not itself be an extender.
  explicit TCassandraExtender(std::shared_ptr<TCassandraIface> client);

  TCassandraIface& NativeAPI() override;
  void BatchMutate(const TMutationMap* mutations, TConsistencyLevel consistency, std::uint8_t retries,
                   bool atomic) override;

 private:
  std::shared_ptr<TCassandraIface> FClient;
};
