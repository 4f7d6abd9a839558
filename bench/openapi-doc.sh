#!/usr/bin/env bash
# Writes a valid OpenAPI 3 document (JSON) of at least BYTES bytes to standard
# output: an inventory API with as many resources as it takes, each with a
# read and a write operation, parameters, a request body and typed replies.
# The same BYTES always give the same document.
#
#   bench/openapi-doc.sh BYTES > api.json
set -euo pipefail
bytes=${1:?usage: openapi-doc.sh BYTES}

awk -v target="$bytes" '
function schema(n) {
  return "{\"type\":\"object\",\"required\":[\"id\",\"name\"],\"properties\":{" \
    "\"id\":{\"type\":\"string\",\"format\":\"uuid\"}," \
    "\"name\":{\"type\":\"string\",\"maxLength\":" (32 + n % 200) "}," \
    "\"quantity\":{\"type\":\"integer\",\"minimum\":0}," \
    "\"price\":{\"type\":\"number\",\"format\":\"double\"}," \
    "\"tags\":{\"type\":\"array\",\"items\":{\"type\":\"string\"}}," \
    "\"updatedAt\":{\"type\":\"string\",\"format\":\"date-time\"}}}"
}
function reply(description, n) {
  return "{\"description\":\"" description "\",\"content\":{\"application/json\":{\"schema\":" \
    schema(n) "}}}"
}
function errors() {
  return "\"404\":{\"description\":\"No such item\"},\"429\":{\"description\":\"Too many requests\"}"
}
BEGIN {
  out = "{\"openapi\":\"3.0.3\",\"info\":{\"title\":\"Benchmark inventory API\"," \
    "\"version\":\"1.0.0\",\"description\":\"Generated for the vantle benchmarks.\"}," \
    "\"servers\":[{\"url\":\"https://inventory.example.com/v1\"}],\"paths\":{"
  printf "%s", out
  size = length(out)
  for (n = 1; size < target; n++) {
    id = sprintf("%05d", n)
    entry = (n > 1 ? "," : "") "\"/warehouses/{warehouseId}/items" id "/{itemId}\":{" \
      "\"parameters\":[" \
      "{\"name\":\"warehouseId\",\"in\":\"path\",\"required\":true,\"schema\":{\"type\":\"string\"}}," \
      "{\"name\":\"itemId\",\"in\":\"path\",\"required\":true,\"schema\":{\"type\":\"string\"}}]," \
      "\"get\":{\"operationId\":\"getItem" id "\",\"summary\":\"Reads item kind " id \
      " of a warehouse\",\"tags\":[\"items\"],\"parameters\":[{\"name\":\"fields\",\"in\":\"query\"," \
      "\"schema\":{\"type\":\"string\"}}],\"responses\":{\"200\":" reply("The item", n) "," errors() "}}," \
      "\"put\":{\"operationId\":\"putItem" id "\",\"summary\":\"Replaces item kind " id \
      " of a warehouse\",\"tags\":[\"items\"],\"requestBody\":{\"required\":true,\"content\":" \
      "{\"application/json\":{\"schema\":" schema(n) "}}},\"responses\":{\"200\":" \
      reply("The stored item", n) "," errors() "}}}"
    printf "%s", entry
    size += length(entry)
  }
  printf "}}\n"
}'
