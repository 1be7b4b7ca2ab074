"""The fault matrix (fault_matrix.py): a first run's file steps, each killed;
the third of three parts."""

import unittest

from fault_matrix import matrix_test

FirstRunKilledPart3Test = matrix_test("first-run", "killed", (3, 3))

if __name__ == "__main__":
    unittest.main()
