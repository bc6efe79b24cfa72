// The metric catalogue of playback: per node kind (1 to 32) the metrics table that holds the
// node's logged rows and the ordered metrics that the status and graph pages show for it:
// the column, the display label (message markup, passed on unresolved) and the largest
// decimal scale factor a graph may apply (0: no limit). Constant data; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct CatalogueMetric {
  const char* column;
  const char* label;
  double scaleLimit;
};

struct CatalogueKind {
  const char* metricsTable;
  const CatalogueMetric* metrics;
  size_t metricCount;
};

// The kind's entry; null for a kind outside 1 to 32.
const CatalogueKind* FindCatalogueKind(int32_t kind);
