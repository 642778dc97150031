// Placeholder replaced by the estimate benchmark.
