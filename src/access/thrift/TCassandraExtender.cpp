/*
 * Sends batch mutations through a shared generated client, repeating the unchanged map after a
 * server time-out.
 */
#include "access/thrift/TCassandraExtender.h"

#include <algorithm>
#include <utility>

TCassandraExtender::TCassandraExtender(std::shared_ptr<TCassandraIface> client) : FClient(std::move(client)) {
  if (!FClient) throw EAssertionFailed("TCassandraExtender needs a client");
  // Tests the object's run-time type, which the parameter's type does not show.
  if (dynamic_cast<ICassandraExtender*>(FClient.get()) != nullptr)
    throw EAssertionFailed("TCassandraExtender cannot wrap another extender");
}

TCassandraIface& TCassandraExtender::NativeAPI() { return *FClient; }

void TCassandraExtender::BatchMutate(const TMutationMap* mutations, TConsistencyLevel consistency,
                                     std::uint8_t retries, bool atomic) {
  if (mutations == nullptr || mutations->empty()) return;
  // A request for 0 becomes 1 try, 200 becomes 16.
  const int tries = std::clamp<int>(retries, 1, kMaxTries);
  for (int attempt = 1;; ++attempt) {
    try {
      if (atomic)
        FClient->atomic_batch_mutate(*mutations, consistency);
      else
        FClient->batch_mutate(*mutations, consistency);
      return;
    } catch (const cassandra::TimedOutException&) {
      // With 3 tries the third time-out propagates; transport errors are not caught here, so they
      // end the loop at once.
      if (attempt >= tries) throw;
    }
  }
}
