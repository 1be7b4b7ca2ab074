"""The fault matrix (fault_matrix.py): a first run's file steps, each failed;
the second of two parts."""

import unittest

from fault_matrix import matrix_test

FirstRunFailedPart2Test = matrix_test("first-run", "failed", (2, 2))

if __name__ == "__main__":
    unittest.main()
