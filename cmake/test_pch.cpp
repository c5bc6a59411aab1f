// The one source of quarn_test_pch, whose only product is the test programs' precompiled header.
