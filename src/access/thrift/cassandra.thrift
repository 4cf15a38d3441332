# Cassandra Thrift interface, version 19.37.0 (the Cassandra 2.0 generation).
#
# Written from the published service definition: names, field ids, types,
# requiredness and defaults are those a server of that generation expects.
# Only the service calls this program makes are declared; every structure
# those calls send or receive is declared in full, so that what a server of
# that generation writes is read back field for field.

namespace cpp org.apache.cassandra

const string VERSION = "19.37.0"

# ---------------------------------------------------------------- cells

struct Column {
  1: required binary name,
  2: optional binary value,
  3: optional i64 timestamp,
  4: optional i32 ttl,
}

struct SuperColumn {
  1: required binary name,
  2: required list<Column> columns,
}

struct CounterColumn {
  1: required binary name,
  2: required i64 value,
}

struct CounterSuperColumn {
  1: required binary name,
  2: required list<CounterColumn> columns,
}

struct ColumnOrSuperColumn {
  1: optional Column column,
  2: optional SuperColumn super_column,
  3: optional CounterColumn counter_column,
  4: optional CounterSuperColumn counter_super_column,
}

# ---------------------------------------------------------------- errors

exception NotFoundException {
}

exception InvalidRequestException {
  1: required string why,
}

exception UnavailableException {
}

exception TimedOutException {
  1: optional i32 acknowledged_by,
  2: optional bool acknowledged_by_batchlog,
  3: optional bool paxos_in_progress,
}

exception AuthenticationException {
  1: required string why,
}

exception AuthorizationException {
  1: required string why,
}

exception SchemaDisagreementException {
}

# ---------------------------------------------------------------- requests

enum ConsistencyLevel {
  ONE = 1,
  QUORUM = 2,
  LOCAL_QUORUM = 3,
  EACH_QUORUM = 4,
  ALL = 5,
  ANY = 6,
  TWO = 7,
  THREE = 8,
  SERIAL = 9,
  LOCAL_SERIAL = 10,
}

struct SliceRange {
  1: required binary start,
  2: required binary finish,
  3: required bool reversed = 0,
  4: required i32 count = 100,
}

struct SlicePredicate {
  1: optional list<binary> column_names,
  2: optional SliceRange slice_range,
}

struct Deletion {
  1: optional i64 timestamp,
  2: optional binary super_column,
  3: optional SlicePredicate predicate,
}

struct Mutation {
  1: optional ColumnOrSuperColumn column_or_supercolumn,
  2: optional Deletion deletion,
}

struct AuthenticationRequest {
  1: required map<string, string> credentials,
}

# ---------------------------------------------------------------- schema

enum IndexType {
  KEYS,
  CUSTOM,
  COMPOSITES,
}

struct ColumnDef {
  1: required binary name,
  2: required string validation_class,
  3: optional IndexType index_type,
  4: optional string index_name,
  5: optional map<string, string> index_options,
}

struct TriggerDef {
  1: required string name,
  2: required map<string, string> options,
}

struct CfDef {
  1: required string keyspace,
  2: required string name,
  3: optional string column_type = "Standard",
  5: optional string comparator_type = "BytesType",
  6: optional string subcomparator_type,
  8: optional string comment,
  12: optional double read_repair_chance,
  13: optional list<ColumnDef> column_metadata,
  14: optional i32 gc_grace_seconds,
  15: optional string default_validation_class,
  16: optional i32 id,
  17: optional i32 min_compaction_threshold,
  18: optional i32 max_compaction_threshold,
  24: optional bool replicate_on_write,
  26: optional string key_validation_class,
  28: optional binary key_alias,
  29: optional string compaction_strategy,
  30: optional map<string, string> compaction_strategy_options,
  32: optional map<string, string> compression_options,
  33: optional double bloom_filter_fp_chance,
  34: optional string caching = "keys_only",
  37: optional double dclocal_read_repair_chance = 0.0,
  38: optional bool populate_io_cache_on_flush,
  39: optional i32 memtable_flush_period_in_ms,
  40: optional i32 default_time_to_live,
  41: optional i32 index_interval,
  42: optional string speculative_retry = "NONE",
  43: optional list<TriggerDef> triggers,

  # Ignored by servers of this generation; kept so old definitions still read.
  9: optional double row_cache_size,
  11: optional double key_cache_size,
  19: optional i32 row_cache_save_period_in_seconds,
  20: optional i32 key_cache_save_period_in_seconds,
  21: optional i32 memtable_flush_after_mins,
  22: optional i32 memtable_throughput_in_mb,
  23: optional double memtable_operations_in_millions,
  25: optional double merge_shards_chance,
  27: optional string row_cache_provider,
  31: optional i32 row_cache_keys_to_save,
}

struct KsDef {
  1: required string name,
  2: required string strategy_class,
  3: optional map<string, string> strategy_options,
  4: optional i32 replication_factor,
  5: required list<CfDef> cf_defs,
  6: optional bool durable_writes = 1,
}

# ---------------------------------------------------------------- CQL

enum Compression {
  GZIP = 1,
  NONE = 2,
}

enum CqlResultType {
  ROWS = 1,
  VOID = 2,
  INT = 3,
}

struct CqlRow {
  1: required binary key,
  2: required list<Column> columns,
}

struct CqlMetadata {
  1: required map<binary, string> name_types,
  2: required map<binary, string> value_types,
  3: required string default_name_type,
  4: required string default_value_type,
}

struct CqlResult {
  1: required CqlResultType type,
  2: optional list<CqlRow> rows,
  3: optional i32 num,
  4: optional CqlMetadata schema,
}

struct CqlPreparedResult {
  1: required i32 itemId,
  2: required i32 count,
  3: optional list<string> variable_types,
  4: optional list<string> variable_names,
}

# ---------------------------------------------------------------- service

service Cassandra {
  void login(1: required AuthenticationRequest auth_request)
    throws (1: AuthenticationException authnx, 2: AuthorizationException authzx),

  void set_keyspace(1: required string keyspace)
    throws (1: InvalidRequestException ire),

  void batch_mutate(1: required map<binary, map<string, list<Mutation>>> mutation_map,
                    2: required ConsistencyLevel consistency_level = ConsistencyLevel.ONE)
    throws (1: InvalidRequestException ire, 2: UnavailableException ue, 3: TimedOutException te),

  void atomic_batch_mutate(1: required map<binary, map<string, list<Mutation>>> mutation_map,
                           2: required ConsistencyLevel consistency_level = ConsistencyLevel.ONE)
    throws (1: InvalidRequestException ire, 2: UnavailableException ue, 3: TimedOutException te),

  string system_add_keyspace(1: required KsDef ks_def)
    throws (1: InvalidRequestException ire, 2: SchemaDisagreementException sde),

  string system_drop_keyspace(1: required string keyspace)
    throws (1: InvalidRequestException ire, 2: SchemaDisagreementException sde),

  CqlResult execute_cql3_query(1: required binary query,
                               2: required Compression compression,
                               3: required ConsistencyLevel consistency)
    throws (1: InvalidRequestException ire, 2: UnavailableException ue,
            3: TimedOutException te, 4: SchemaDisagreementException sde),

  CqlPreparedResult prepare_cql3_query(1: required binary query,
                                       2: required Compression compression)
    throws (1: InvalidRequestException ire),

  CqlResult execute_prepared_cql3_query(1: required i32 itemId,
                                        2: required list<binary> values,
                                        3: required ConsistencyLevel consistency)
    throws (1: InvalidRequestException ire, 2: UnavailableException ue,
            3: TimedOutException te, 4: SchemaDisagreementException sde),
}
