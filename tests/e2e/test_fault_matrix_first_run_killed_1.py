"""The fault matrix (fault_matrix.py): a first run's file steps, each killed;
the first of three parts."""

import unittest

from fault_matrix import matrix_test

FirstRunKilledPart1Test = matrix_test("first-run", "killed", (1, 3))

if __name__ == "__main__":
    unittest.main()
