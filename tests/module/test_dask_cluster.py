"""examples/dask_cluster.py: timestamps parsed by worker processes of a local
Dask cluster, partition by partition, and counted per hour, equal to the
same work in one process (the example checks the equality itself)."""
import importlib.util
import re
import subprocess
import sys
from pathlib import Path

import pytest

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "dask_cluster.py"
MISSING = [m for m in ("dask", "distributed", "pandas", "pyarrow")
           if importlib.util.find_spec(m) is None]


@pytest.mark.skipif(bool(MISSING), reason=f"the Dask example needs {', '.join(MISSING)}, "
                                          "which this interpreter lacks (no wheel on PyPy)")
def test_the_cluster_counts_equal_one_process(tmp_path):
    run = subprocess.run([sys.executable, str(EXAMPLE)], cwd=tmp_path, capture_output=True,
                         text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    # 40,000 texts, 1% of them not timestamps, over 3 days.
    assert re.fullmatch(r"8 partitions on 2 worker processes: 39600 texts in 72 hours, "
                        r"equal to one process\n", run.stdout), run.stdout
