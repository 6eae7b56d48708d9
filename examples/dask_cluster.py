"""Timestamps spread over a cluster: a Dask DataFrame of RFC 3339 texts in
several partitions, each parsed in a worker process by DateTime.parse_array
and counted per hour, checked against the same work done in this process.

Needs dask[dataframe,distributed] (and so pandas and NumPy):
    python examples/dask_cluster.py
"""
import dask.dataframe as dd
import numpy
import pandas
from dask.distributed import Client, LocalCluster

from quorvane import DateTime


def sample_texts(n, seed=0):
    """n texts over three days of 2024, a few of them not timestamps at all."""
    rng = numpy.random.default_rng(seed)
    start = DateTime.parse("2024-03-10T00:00:00Z").to_numpy()
    offsets = rng.integers(0, 3 * 86_400 * 10**9, size=n).astype("timedelta64[ns]")
    texts = DateTime.format_array(start + offsets)
    for i in rng.choice(n, size=n // 100, replace=False):
        texts[i] = "not a timestamp"
    return texts


def hours_of(frame):
    """The hour of each text of a partition: parsed straight from the
    column's buffers, a text that does not parse becoming NaT."""
    instants = DateTime.parse_array(frame["text"], errors="null")
    return pandas.Series(instants, index=frame.index, name="hour").dt.floor("h")


def per_hour(counts):
    """The counts of each hour (NaT left out by value_counts), in order."""
    return counts.sort_index().rename("texts")


def main():
    local = pandas.DataFrame({"text": sample_texts(40_000)})
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster):
        frame = dd.from_pandas(local, npartitions=8)
        hours = frame.map_partitions(hours_of, meta=("hour", "datetime64[ns]"))
        # One output partition: the counts are few, and need no shuffle.
        spread = per_hour(hours.value_counts(split_out=1).compute())
    alone = per_hour(hours_of(local).value_counts())
    pandas.testing.assert_series_equal(spread, alone, check_names=False)
    print(f"{frame.npartitions} partitions on 2 worker processes: {int(alone.sum())} texts in "
          f"{len(alone)} hours, equal to one process")


if __name__ == "__main__":
    main()
