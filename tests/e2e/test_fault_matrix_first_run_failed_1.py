"""The fault matrix (fault_matrix.py): a first run's file steps, each failed;
the first of two parts."""

import unittest

from fault_matrix import matrix_test

FirstRunFailedPart1Test = matrix_test("first-run", "failed", (1, 2))

if __name__ == "__main__":
    unittest.main()
