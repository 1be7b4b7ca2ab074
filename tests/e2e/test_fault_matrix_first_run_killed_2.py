"""The fault matrix (fault_matrix.py): a first run's file steps, each killed;
the second of three parts."""

import unittest

from fault_matrix import matrix_test

FirstRunKilledPart2Test = matrix_test("first-run", "killed", (2, 3))

if __name__ == "__main__":
    unittest.main()
