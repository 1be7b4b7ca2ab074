"""The fault matrix (fault_matrix.py): /REMOVE's file steps, each failed."""

import unittest

from fault_matrix import matrix_test

RemoveFailedTest = matrix_test("remove", "failed")

if __name__ == "__main__":
    unittest.main()
